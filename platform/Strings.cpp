/*
 * A list of strings over a vector, with int indexes checked before each access by position; a bad
 * index raises EStringListError and leaves the list unchanged.
 */
#include "Classes.h"

namespace {
[[noreturn]] void IndexError(int Index) {
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}
}  // namespace

const std::string &TStrings::Strings(int Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return FItems[static_cast<std::size_t>(Index)];
}

void TStrings::Put(int Index, const std::string &S) {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    FItems[static_cast<std::size_t>(Index)] = S;
}

int TStrings::Add(const std::string &S) {
    FItems.push_back(S);
    return Count() - 1;
}

void TStrings::Insert(int Index, const std::string &S) {
    // Index may equal Count() here, which appends: with 3 items, 3 is accepted and 4 raises.
    if (Index < 0 || Index > Count()) IndexError(Index);
    FItems.insert(FItems.begin() + Index, S);
}

void TStrings::Delete(int Index) {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    FItems.erase(FItems.begin() + Index);
}

// Compares exactly, byte for byte, from the front, so the first of several duplicates is found.
int TStrings::IndexOf(const std::string &S) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)] == S) return i;
    return -1;
}

void TStrings::Assign(const TPersistent *Source) {
    // A null Source or one of another class fails the cast and goes to the base class.
    if (const auto *Other = dynamic_cast<const TStrings *>(Source)) {
        if (Other != this) FItems = Other->FItems;
        return;
    }
    TPersistent::Assign(Source);
}

TStringList::TStringList(std::initializer_list<std::string> Items) {
    for (const auto &S : Items) Add(S);
}
