/*
 * Pins down the behaviour of the string list, of assignment between persistent objects, of
 * component ownership and of the memory block. Error cases compare the exact message text and then
 * check that the list kept its contents. Small helper classes give assignment a source that lists
 * do not know and one that can copy itself, and record the order in which components are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Classes.h"

namespace {

// One bad call on a two-item list, with the message it must raise; What names the case in a
// failure.
struct IndexCase {
    const char *What;
    std::function<void(TStrings &)> Call;
    const char *Message;
};

TEST(StringList, ReportsEveryBadIndexWithTheIndexAskedFor) {
    const std::vector<IndexCase> Cases = {
        {"read before start", [](TStrings &L) { (void)L.Strings(-1); }, "List index out of bounds (-1)"},
        {"read past end", [](TStrings &L) { (void)L[2]; }, "List index out of bounds (2)"},
        {"put past end", [](TStrings &L) { L.Put(5, "x"); }, "List index out of bounds (5)"},
        {"delete past end", [](TStrings &L) { L.Delete(2); }, "List index out of bounds (2)"},
        {"insert beyond end", [](TStrings &L) { L.Insert(3, "x"); }, "List index out of bounds (3)"},
    };
    for (const auto &C : Cases) {
        TStringList List{"a", "b"};
        try {
            C.Call(List);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << C.What << ": no error";
        } catch (const EStringListError &E) {
            EXPECT_STREQ(E.what(), C.Message) << C.What;
        }
        EXPECT_EQ(List.Items(), (std::vector<std::string>{"a", "b"})) << C.What;
    }
}

TEST(StringList, AddsInsertsDeletesAndFindsInOrder) {
    TStringList List;
    EXPECT_EQ(List.Add("b"), 0);
    EXPECT_EQ(List.Add("d"), 1);
    List.Insert(0, "a");
    List.Insert(2, "c");
    // Inserting at an index equal to the count appends; only beyond that is it an error.
    List.Insert(4, "e");
    List.Delete(4);
    List.Put(3, "D");
    EXPECT_EQ(List.Items(), (std::vector<std::string>{"a", "b", "c", "D"}));
    EXPECT_EQ(List.IndexOf("c"), 2);
    // "d" was replaced by "D" above, so this also shows that the search respects case.
    EXPECT_EQ(List.IndexOf("d"), -1);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

TEST(StringList, AssignCopiesAnotherListAndKeepsItsOwnCopy) {
    TStringList Source{"x", "y"};
    TStringList Dest{"old"};
    Dest.Assign(&Source);
    Source.Add("z");
    EXPECT_EQ(Dest.Items(), (std::vector<std::string>{"x", "y"}));
    // Assigning a list to itself must not clear it before copying.
    Dest.Assign(&Dest);
    EXPECT_EQ(Dest.Count(), 2);
}

// Has no AssignTo of its own, so assigning it to a list must end in the error; the class name
// appears in the message.
class TOther : public TPersistent {
public:
    const char *ClassName() const override { return "TOther"; }
};

class TCopiesItselfIntoLists : public TPersistent {
protected:
    // Handles string lists only and leaves other destinations to the base class.
    void AssignTo(TPersistent *Dest) const override {
        if (auto *List = dynamic_cast<TStrings *>(Dest)) {
            List->Clear();
            List->Add("from source");
            return;
        }
        TPersistent::AssignTo(Dest);
    }
};

TEST(Persistent, AssignFromAForeignClassOrNilRaisesTheAssignmentError) {
    TStringList List{"kept"};
    TOther Other;
    try {
        List.Assign(&Other);
        FAIL() << "no error";
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TOther to a TStringList");
    }
    try {
        List.Assign(nullptr);
        FAIL() << "no error";
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "Cannot assign a nil to a TStringList");
    }
    try {
        Other.Assign(&List);
        FAIL() << "no error";
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TStringList to a TOther");
    }
    // The failed assignments must not have cleared the list first.
    EXPECT_EQ(List.Items(), std::vector<std::string>{"kept"});
}

TEST(Persistent, AssignAsksASourceThatKnowsHowToCopyItself) {
    TStringList List{"old"};
    TCopiesItselfIntoLists Source;
    // The list has no knowledge of this class, so its contents can only come from the source's
    // AssignTo.
    List.Assign(&Source);
    EXPECT_EQ(List.Items(), std::vector<std::string>{"from source"});
}

class TTracked : public TComponent {
public:
    TTracked(TComponent *AOwner, std::vector<std::string> &Log, std::string Tag)
        : TComponent(AOwner), FLog(Log), FTag(std::move(Tag)) {}
    // Runs before the base destructor, so a component logs its own tag ahead of those of the
    // components it owns.
    ~TTracked() override { FLog.push_back(FTag); }

private:
    std::vector<std::string> &FLog;
    std::string FTag;
};

TEST(Component, OwnerDestroysWhatItOwnsLastMadeFirst) {
    // Declared outside the inner block because the tracked components write to it while Owner is
    // being destroyed.
    std::vector<std::string> Log;
    {
        TComponent Owner(nullptr);
        auto *First = new TTracked(&Owner, Log, "first");
        auto *Second = new TTracked(&Owner, Log, "second");
        // Owned by First and not by Owner, so it is missing from the count of 2 and goes when
        // First does.
        new TTracked(First, Log, "grandchild");
        EXPECT_EQ(Owner.ComponentCount(), 2);
        EXPECT_EQ(Owner.Components(1), Second);
        EXPECT_EQ(Second->Owner(), &Owner);
        EXPECT_THROW((void)Owner.Components(2), EListError);
    }
    EXPECT_EQ(Log, (std::vector<std::string>{"second", "first", "grandchild"}));
}

TEST(Component, OneDestroyedEarlyLeavesItsOwner) {
    std::vector<std::string> Log;
    TComponent Owner(nullptr);
    auto *Child = new TTracked(&Owner, Log, "child");
    delete Child;
    // The child must take itself off the owner's list, or the owner would delete it a second time
    // at the end of the test.
    EXPECT_EQ(Owner.ComponentCount(), 0);
    EXPECT_EQ(Log, std::vector<std::string>{"child"});
}

TEST(MemoryBlock, ZeroBytesGiveNoBlockAndReleasingNoneDoesNothing) {
    TMemoryBlock Block;
    Block.Release();
    Block.Allocate(0);
    EXPECT_FALSE(Block.Allocated());
    EXPECT_EQ(Block.Data(), nullptr);
    Block.Allocate(4096);
    ASSERT_TRUE(Block.Allocated());
    EXPECT_EQ(Block.Size(), 4096u);
    // Writes the last byte to show that the whole size is usable.
    Block.Data()[4095] = 1;
    // Asking for zero bytes while holding a block gives that block up and resets the size.
    Block.Allocate(0);
    EXPECT_FALSE(Block.Allocated());
    EXPECT_EQ(Block.Size(), 0u);
}

}  // namespace
