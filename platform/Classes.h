// The component model the program is built on: persistent objects that copy themselves
// with Assign, components that own and destroy other components, string lists, memory
// blocks and file streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

class TObject {
public:
    virtual ~TObject() = default;
    virtual const char *ClassName() const { return "TObject"; }
};

// Event with the sender only.
using TNotifyEvent = std::function<void(TObject *Sender)>;

class TPersistent : public TObject {
public:
    // Copies Source into this object. The base asks Source to AssignTo this; failing that,
    // raises EConvertError "Cannot assign a <Source class or nil> to a <this class>".
    virtual void Assign(const TPersistent *Source);
    virtual const char *ClassName() const { return "TPersistent"; }

protected:
    virtual void AssignTo(TPersistent *Dest) const;
    // Raises the assignment error for copying Source (nullptr: "nil") into this object.
    [[noreturn]] void AssignError(const TPersistent *Source) const;
};

// A component has an owner that destroys it, and destroys the components it owns.
// Components are made with new and handed to their owner; one without an owner is
// destroyed by whoever made it.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent *AOwner);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return FOwner; }
    const std::string &Name() const { return FName; }
    void SetName(const std::string &Value) { FName = Value; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent *Components(int Index) const;
    const char *ClassName() const override { return "TComponent"; }

private:
    void InsertComponent(TComponent *Component);
    void RemoveComponent(TComponent *Component);

    TComponent *FOwner = nullptr;
    std::string FName;
    std::vector<TComponent *> FComponents;
};

// An ordered list of strings. Index errors raise EStringListError
// "List index out of bounds (%d)".
class TStrings : public TPersistent {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string &Strings(int Index) const;
    const std::string &operator[](int Index) const { return Strings(Index); }
    void Put(int Index, const std::string &S);
    int Add(const std::string &S);
    void Insert(int Index, const std::string &S);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int IndexOf(const std::string &S) const;
    // Copies the strings of another TStrings; other sources go to TPersistent::Assign.
    void Assign(const TPersistent *Source) override;
    const std::vector<std::string> &Items() const { return FItems; }
    const char *ClassName() const override { return "TStrings"; }

private:
    std::vector<std::string> FItems;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> Items);
    const char *ClassName() const override { return "TStringList"; }
};

// A block of raw memory. Asking for 0 bytes gives no block; releasing no block does nothing.
class TMemoryBlock {
public:
    void Allocate(std::size_t Size);
    void Release();
    std::uint8_t *Data() const { return FData.get(); }
    std::size_t Size() const { return FSize; }
    bool Allocated() const { return FData != nullptr; }

private:
    std::unique_ptr<std::uint8_t[]> FData;
    std::size_t FSize = 0;
};

// File modes of TFileStream.
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareExclusive = 0x0010;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;  // these three let others open the file too
constexpr std::uint16_t fmShareDenyRead = 0x0030;
constexpr std::uint16_t fmShareDenyNone = 0x0040;
constexpr std::uint16_t fmCreate = 0xFF00;  // create or truncate, read and write, not shared

// A file opened for the life of the object. Streams opened without sharing really exclude
// each other: a second open or create of the same file (same device and inode, under
// whatever name) fails with the open or create error and leaves that file untouched.
// fmShareDenyWrite lets any number of such readers hold a file at once and shuts out every
// stream that would write it, in this process and (by a shared flock) in others.
// Errors: EFOpenError "Cannot open file \"<full path>\". <system text>",
//         EFCreateError "Cannot create file \"<full path>\". <system text>".
class TFileStream {
public:
    TFileStream(const std::string &FileName, std::uint16_t Mode);
    ~TFileStream();
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    // Count of bytes moved; 0 when the system call fails.
    std::uint32_t Read(void *Buffer, std::uint32_t Count);
    std::uint32_t Write(const void *Buffer, std::uint32_t Count);
    std::int64_t Size() const;  // does not move the position
    std::int64_t Position() const;
    void SeekToStart();
    bool Seek(std::int64_t Position);  // false when the file cannot seek there
    const std::string &FileName() const { return FFileName; }

private:
    std::string FFileName;
    int FHandle = -1;
    std::uint64_t FDevice = 0;
    std::uint64_t FInode = 0;
    bool FExclusive = false;
};

// Raises the create error when a file that is to be replaced by a new one of the same name
// must not be: a folder, a read-only file, or a file that a stream holds (the same file under
// whatever name, in this process or, through its lock, in another).
void RefuseHeldFile(const std::string &FileName);
