// The toolkit's own WinHelp viewer. It takes a request only when the gate object in
// WinHelpGate allows it, and takes its keyword entries and file names from that object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HelpIntfs.h"

class IWinHelpGate : public virtual IInterface {
public:
    virtual bool MayShowKeyword(const std::string &Keyword, const std::string &FileName) = 0;
    virtual bool MayShowTopic(const std::string &Topic, const std::string &FileName) = 0;
    virtual bool MayShowContext(int32_t ContextId, const std::string &FileName) = 0;
    virtual std::unique_ptr<TStringList> GateKeywordEntries(const std::string &Keyword) = 0;
    virtual std::string GateHelpFolder() = 0;
    virtual std::string GateDefaultFile() = 0;
};

// The gate consulted by TWinHelpViewer; empty means it takes nothing. Cleared when the
// help system is torn down.
extern TIntf<IWinHelpGate> WinHelpGate;

// Registers a new WinHelp viewer with Help. The help system does this itself, before any
// other viewer registers.
void RegisterWinHelpViewer(IHelpSystem &Help);
