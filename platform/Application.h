// The application object: title, help file, the executable's name, the message pump and
// the standard error box. One for the program, reached through Application.
#pragma once

#include <exception>
#include <functional>
#include <string>

class TApplication {
public:
    void Initialize();

    const std::string &Title() const { return FTitle; }
    void SetTitle(const std::string &Value) { FTitle = Value; }
    const std::string &HelpFile() const { return FHelpFile; }
    void SetHelpFile(const std::string &Value) { FHelpFile = Value; }

    // The help file of the request in hand: the active window's own, if the GUI layer
    // reports one, else the application's.
    std::string CurrentHelpFile() const;
    void SetActiveFormHelpFile(std::function<std::string()> Source) { FActiveFormHelpFile = std::move(Source); }

    // Full path of the running executable. Tests may put it elsewhere.
    std::string ExeName() const;
    void SetExeName(const std::string &Value) { FExeName = Value; }

    // Dispatches every window message that is waiting, then returns. Does nothing when no
    // event loop exists (the command-line converter).
    void ProcessMessages();

    // Hands the topic and the current help file to the help system.
    bool HelpTopic(const std::string &Topic);

    // The standard error box: caption Title, error icon, OK, ErrorBoxText(message).
    // The GUI layer installs the box; without one the text goes to standard error.
    void ShowException(const std::exception &E);
    using ExceptionBox = std::function<void(const std::string &Caption, const std::string &Text)>;
    void SetExceptionBox(ExceptionBox Box) { FExceptionBox = std::move(Box); }

private:
    std::string FTitle;
    std::string FHelpFile;
    mutable std::string FExeName;
    std::function<std::string()> FActiveFormHelpFile;
    ExceptionBox FExceptionBox;
};

extern TApplication *Application;
