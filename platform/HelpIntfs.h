// The help system: viewers register with the help manager, which routes each help request
// to the viewer that takes it. Viewers and the manager meet through counted interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Classes.h"

// Base of every counted interface. An object implementing several interfaces has one count.
class IInterface {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    virtual ~IInterface() = default;
};

// A counted reference: adds a reference while it holds the object, drops it when it lets go.
template <class T>
class TIntf {
public:
    TIntf() = default;
    TIntf(std::nullptr_t) {}
    TIntf(T *Object) : FObject(Object) { Hold(); }
    TIntf(const TIntf &Other) : FObject(Other.FObject) { Hold(); }
    TIntf(TIntf &&Other) noexcept : FObject(std::exchange(Other.FObject, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U *, T *> TIntf(const TIntf<U> &Other) : FObject(Other.Get()) { Hold(); }
    ~TIntf() { Drop(); }
    TIntf &operator=(TIntf Other) noexcept {
        std::swap(FObject, Other.FObject);
        return *this;
    }

    T *Get() const { return FObject; }
    T *operator->() const { return FObject; }
    T &operator*() const { return *FObject; }
    explicit operator bool() const { return FObject != nullptr; }
    friend bool operator==(const TIntf &A, const TIntf &B) { return A.FObject == B.FObject; }

private:
    void Hold() {
        if (FObject) static_cast<IInterface *>(FObject)->AddRef();
    }
    void Drop() {
        // Cleared before the release, so a destructor running inside it sees no dangling value.
        if (T *Object = std::exchange(FObject, nullptr)) static_cast<IInterface *>(Object)->Release();
    }
    T *FObject = nullptr;
};

// The interface I of an object, or null when the object does not implement it.
template <class I, class T>
TIntf<I> Supports(const TIntf<T> &Object) {
    return TIntf<I>(dynamic_cast<I *>(Object.Get()));
}

// Counted object, destroyed when its last reference goes. Made with new, handed to a TIntf.
class TInterfacedObject : public virtual IInterface {
public:
    int32_t AddRef() override { return ++FRefCount; }
    int32_t Release() override;
    int32_t RefCount() const { return FRefCount; }

protected:
    TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject &) = delete;
    TInterfacedObject &operator=(const TInterfacedObject &) = delete;

private:
    int32_t FRefCount = 0;
};

// Native handle of the window that owns help windows; 0 for none.
using HWND = std::uintptr_t;

// The help system's side of one registered viewer.
class IHelpManager : public virtual IInterface {
public:
    virtual HWND OwnerWindow() = 0;
    // The help file of the request in hand.
    virtual std::string CurrentHelpFile() = 0;
    // Removes the registration with this identifier; unknown identifiers are ignored.
    virtual void ReleaseViewer(int32_t ViewerId) = 0;
};

class ICustomHelpViewer : public virtual IInterface {
public:
    virtual std::string ReportName() = 0;
    virtual int32_t CountKeywordMatches(const std::string &Keyword) = 0;
    virtual std::unique_ptr<TStringList> ListKeywordEntries(const std::string &Keyword) = 0;
    virtual bool OffersContents() = 0;
    virtual void OpenContents() = 0;
    virtual void OpenKeyword(const std::string &Entry) = 0;
    virtual void AcceptViewerId(int32_t Id) = 0;
    virtual void CloseWindows() = 0;
    // Told by the help system that it ends; the viewer lets go of its manager.
    virtual void Detach() = 0;
};

class IExtendedHelpViewer : public virtual ICustomHelpViewer {
public:
    virtual bool AcceptsTopic(const std::string &Topic) = 0;
    virtual void OpenTopic(const std::string &Topic) = 0;
    virtual bool AcceptsContext(int32_t ContextId, const std::string &FileName) = 0;
    virtual void OpenContext(int32_t ContextId, const std::string &FileName) = 0;
};

// Picks one when several viewers qualify for a request.
class IHelpSelector : public virtual IInterface {
public:
    virtual int32_t PickKeywordEntry(const TStrings &Entries) = 0;
    virtual int32_t PickContentsViewer(const TStrings &Names) = 0;
};

// What the program asks of the help system. Each request names its help file; a non-empty
// name becomes the current help file for the request.
class IHelpSystem : public virtual IInterface {
public:
    virtual void ShowHelp(const std::string &Keyword, const std::string &HelpFileName) = 0;
    virtual void ShowTopicHelp(const std::string &Topic, const std::string &HelpFileName) = 0;
    virtual void ShowContextHelp(int32_t ContextId, const std::string &HelpFileName) = 0;
    virtual void ShowTableOfContents(const std::string &HelpFileName) = 0;
    virtual void SetSelector(const TIntf<IHelpSelector> &Selector) = 0;
    virtual TIntf<IHelpManager> AddViewer(const TIntf<ICustomHelpViewer> &Viewer) = 0;
};

// Raised when a request finds no viewer of the kind it needs.
class EHelpSystemException : public Exception {
    using Exception::Exception;
};

// The program's help system, made on first use with the toolkit's WinHelp viewer registered
// first.
TIntf<IHelpSystem> GetHelpSystem();
// Registers a viewer with the program's help system; returns its manager.
TIntf<IHelpManager> AddViewer(const TIntf<ICustomHelpViewer> &Viewer);
void SetSelector(const TIntf<IHelpSelector> &Selector);
// Tears the help system down: every viewer still registered is detached and let go, the
// selector is dropped. The next GetHelpSystem makes a fresh one.
void FreeHelpSystem();
