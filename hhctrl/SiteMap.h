// The contents (.hhc) and the index (.hhk) of a compiled help file: nested lists of
// sitemap objects, each with a name and the topics it leads to.
#pragma once

#include <string>
#include <vector>

struct SiteMapEntry {
    std::string Name;
    std::vector<std::string> Locals;  // topics, in the order given; may be empty (a heading)
    std::vector<SiteMapEntry> Children;
};

// Parses the sitemap text; what is not a sitemap object is skipped.
std::vector<SiteMapEntry> ParseSiteMap(const std::string &Text);

// Replaces the character references and the common named ones (&amp; &lt; &gt; &quot;
// &apos; &nbsp;) by their UTF-8 text.
std::string DecodeEntities(const std::string &Text);
