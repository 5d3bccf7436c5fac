// Contents and index files: nested lists of sitemap objects.
#include <gtest/gtest.h>

#include "SiteMap.h"

namespace {

// "Name>local1|local2[children]" for a quick look at a whole tree.
std::string Outline(const std::vector<SiteMapEntry> &Entries) {
    // Each level of the tree builds its own string, so the blank separates only entries of the
    // same list.
    std::string Out;
    for (const auto &E : Entries) {
        if (!Out.empty()) Out += ' ';
        Out += E.Name;
        // The first target follows ">" and later ones "|", as in "key>a.html|b.html". An entry
        // without targets shows its name alone, and one without children gets no brackets.
        for (std::size_t I = 0; I < E.Locals.size(); ++I) Out += (I ? "|" : ">") + E.Locals[I];
        if (!E.Children.empty()) Out += "[" + Outline(E.Children) + "]";
    }
    return Out;
}

TEST(SiteMap, ParsesNestedListsInTheirOrder) {
    struct Case {
        const char *Name;
        const char *Text;
        const char *Outline;
    };
    // An inner list belongs to the entry before it: A1x goes under A1, and the closing tag leads
    // back, so that A2 stands beside A1. Surplus closing tags are ignored, and a list that is
    // never closed still keeps its entries. An entry cut off inside a tag is dropped. In
    // NAME=Local/ the slash ends the tag and is no part of the value.
    const std::vector<Case> Cases = {
        {"flat",
         R"(<UL><LI><OBJECT type="text/sitemap"><param name="Name" value="A"><param name="Local" value="a.html"></OBJECT>
            <LI><OBJECT type="text/sitemap"><param name="Name" value="B"><param name="Local" value="b.html"></OBJECT></UL>)",
         "A>a.html B>b.html"},
        {"nested two deep, then back",
         R"(<ul><li><object type="text/sitemap"><param name="Name" value="A"></object>
            <ul><li><object type="text/sitemap"><param name="Name" value="A1"><param name="Local" value="a1.html"></object>
              <ul><li><object type="text/sitemap"><param name="Name" value="A1x"><param name="Local" value="x.html"></object></ul>
            <li><object type="text/sitemap"><param name="Name" value="A2"><param name="Local" value="a2.html"></object></ul>
            <li><object type="text/sitemap"><param name="Name" value="B"><param name="Local" value="b.html"></object></ul>)",
         "A[A1>a1.html[A1x>x.html] A2>a2.html] B>b.html"},
        {"several topics for one keyword, names after the first ignored",
         R"(<UL><LI><OBJECT type="text/sitemap"><param name="Name" value="key"><param name="Local" value="a.html">
            <param name="Name" value="other"><param name="Local" value="b.html"></OBJECT></UL>)",
         "key>a.html|b.html"},
        {"attributes in any case, quotes, order and spacing",
         R"(<UL><LI><Object TYPE='Text/SiteMap'><PARAM VALUE="v.html" NAME=Local/><param  name = "NAME"  value='Q'></object></UL>)",
         "Q>v.html"},
        {"entities in values",
         R"(<UL><LI><OBJECT type="text/sitemap"><param name="Name" value="A &amp; B &#1041;&#x44F;"><param name="Local" value="a&amp;b.html"></OBJECT></UL>)",
         "A & B Бя>a&b.html"},
        {"comments and other objects skipped",
         R"(<!-- <UL><LI><OBJECT type="text/sitemap"><param name="Name" value="hidden"></OBJECT> -->
            <OBJECT type="text/site properties"><param name="Window Styles" value="0x800025"></OBJECT>
            <UL><LI><OBJECT type="text/sitemap"><param name="Name" value="Shown"><param name="Local" value="s.html"></OBJECT></UL>)",
         "Shown>s.html"},
        {"unbalanced lists",
         R"(</UL></UL><UL><LI><OBJECT type="text/sitemap"><param name="Name" value="A"></OBJECT>)", "A"},
        {"cut off in a tag", R"(<UL><LI><OBJECT type="text/sitemap"><param name="Name" value="A)", ""},
        {"empty", "", ""},
    };
    // The outline compares names, targets, order and nesting in one string, and the case's name
    // marks a failure.
    for (const auto &C : Cases) EXPECT_EQ(Outline(ParseSiteMap(C.Text)), C.Outline) << C.Name;
}

TEST(SiteMap, DecodesCharacterReferencesAndLeavesStrayAmpersands) {
    // Numbers become UTF-8: 128512 is U+1F600 and takes four bytes, and a no-break space, U+00A0,
    // takes two. Zero, the surrogate D800 and numbers above 10FFFF name no usable character and
    // give U+FFFD, the bytes EF BF BD. What is no complete reference stays as it was: an unknown
    // name, a number without valid digits, or a missing semicolon as in "&amp".
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"&lt;b&gt; &quot;q&quot; &apos;", "<b> \"q\" '"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#1046;", "Ж"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&nbsp;", "\xC2\xA0"},
        {"a & b", "a & b"},
        {"&unknown;", "&unknown;"},
        {"&#;", "&#;"},
        {"&#xZZ;", "&#xZZ;"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#99999999;", "\xEF\xBF\xBD"},
        {"&amp", "&amp"}};
    for (const auto &[In, Out] : Cases) EXPECT_EQ(DecodeEntities(In), Out) << In;
}

}  // namespace
