// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

using zelvo::core::FindNextText;
using zelvo::core::FoldAsciiUpper;
using zelvo::core::IsWordDelimiter;
using zelvo::core::SearchHit;
using zelvo::core::SearchOptions;
using zelvo::core::SearchStartOffset;

namespace {

struct Sel {
    int folder;
    qsizetype start;
    qsizetype end;
    bool operator==(const Sel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sel& s) {
    return os << "folder " << s.folder << " [" << s.start << ", " << s.end << ")";
}

std::vector<QByteArrayView> views(const std::vector<QByteArray>& folders) { return {folders.begin(), folders.end()}; }

std::optional<Sel> find(const std::vector<QByteArray>& folders, qsizetype startOffset, QByteArrayView needle,
                        SearchOptions options = {}) {
    const auto hit = FindNextText(views(folders), 0, startOffset, needle, options);
    if (!hit)
        return std::nullopt;
    return Sel{hit->folder, hit->offset, hit->offset + hit->length};
}

// Repeats the search as F3 does: each search starts from the selection the previous one left.
std::vector<Sel> f3Steps(const QByteArray& text, QByteArrayView needle, qsizetype caret, int steps,
                         SearchOptions options = {}) {
    std::vector<Sel> found;
    qsizetype selStart = caret;
    qsizetype selEnd = caret;
    for (int i = 0; i < steps; ++i) {
        const auto hit = find({text}, SearchStartOffset(selStart, selEnd), needle, options);
        if (!hit)
            break;
        found.push_back(*hit);
        selStart = hit->start;
        selEnd = hit->end;
    }
    return found;
}

} // namespace

TEST(TextSearch, RepeatedSearchStepsThroughOverlapsAndWraps) {
    EXPECT_EQ(f3Steps("abcabc", "abc", 0, 4), (std::vector<Sel>{{0, 0, 3}, {0, 3, 6}, {0, 0, 3}, {0, 3, 6}}));
    EXPECT_EQ(f3Steps("aaaa", "aa", 0, 4), (std::vector<Sel>{{0, 0, 2}, {0, 1, 3}, {0, 2, 4}, {0, 0, 2}}));
    // A caret in the middle: the rest of the folder first, then the wrap to its beginning.
    EXPECT_EQ(f3Steps("x abc abc", "abc", 4, 3), (std::vector<Sel>{{0, 6, 9}, {0, 2, 5}, {0, 6, 9}}));
    EXPECT_EQ(f3Steps("aBc", "ABC", 0, 2), (std::vector<Sel>{{0, 0, 3}, {0, 0, 3}}));
}

TEST(TextSearch, StartOffsetFromTheSelection) {
    EXPECT_EQ(SearchStartOffset(5, 5), 5);
    EXPECT_EQ(SearchStartOffset(2, 7), 3);
    EXPECT_EQ(SearchStartOffset(7, 2), 3); // a selection made backwards
    EXPECT_EQ(SearchStartOffset(0, 0), 0);
}

TEST(TextSearch, CaseOption) {
    struct Case {
        const char* text;
        const char* needle;
        bool caseSensitive;
        bool found;
    };
    const Case cases[] = {
        {"ABC", "abc", false, true},
        {"aBc", "abc", false, true},
        {"ABC", "abc", true, false},
        {"abc", "abc", true, true},
        {"x aBc", "AbC", false, true},
        {"caf\xC3\xA9", "CAF\xC3\x89", false, false},
        {"caf\xC3\xA9", "CAF\xC3\xA9", false, true},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false, false},
        {"[at]", "{AT}", false, false},
        {"@", "`", false, false},
        {"^_", "~\x7F", false, false},
        {"\xE1", "\xC1", false, false},
        {"Z", "z", false, true},
        {"1a2", "1A2", false, true},
    };
    for (const Case& c : cases) {
        SearchOptions options;
        options.caseSensitive = c.caseSensitive;
        EXPECT_EQ(find({c.text}, 0, c.needle, options).has_value(), c.found)
            << c.needle << " in " << c.text << (c.caseSensitive ? " (case)" : "");
    }
    EXPECT_EQ(FoldAsciiUpper("az\xC3\xA9{}@[`"), QByteArray("AZ\xC3\xA9{}@[`"));
}

TEST(TextSearch, WholeWords) {
    struct Case {
        const char* name;
        QByteArray text;
        qsizetype caret;
        qsizetype expected; // offset of the match, -1 for none
    };
    const Case cases[] = {
        {"concat cat", "concat cat", 0, 7},
        {"underscore after", "cat_x", 0, 0},
        {"brackets", "(cat)", 0, 1},
        {"ends a line", "a cat\r\nb", 0, 2},
        {"begins a line", "a\r\ncat b", 0, 3},
        {"line feed only", "a\ncat\nb", 0, 2},
        {"cats", "cats", 0, -1},
        {"cat9", "cat9", 0, -1},
        {"xcat", "xcat", 0, -1},
        {"byte 128 after", "cat\x80", 0, -1},
        {"UTF-8 letter after", "cat\xC3\xA9 ", 0, -1},
        {"UTF-8 letter before",
         "\xC3\xA9"
         "cat",
         0, -1},
        {"tab after", "cat\t", 0, -1},
        {"tab before", "\tcat", 0, -1},
        {"text start and end", "cat", 0, 0},
        {"every delimiter class", "!cat/:cat@", 5, 6},
        {"caret between con and cat", "concat", 3, -1},
        {"caret between con and cat, later word", "concat cat", 3, 7},
        {"rejected then accepted", "cats cat", 0, 5},
        {"case folded whole word", "A CAT.", 0, 2},
    };
    for (const Case& c : cases) {
        SearchOptions options;
        options.wholeWords = true;
        const auto hit = find({c.text}, c.caret, "cat", options);
        EXPECT_EQ(hit ? hit->start : -1, c.expected) << c.name;
    }
    // Without the option, every occurrence counts.
    EXPECT_EQ(find({"concat cat"}, 0, "cat")->start, 3);
    // An overlapping occurrence right after a rejected one is still found.
    SearchOptions whole;
    whole.wholeWords = true;
    EXPECT_EQ(find({"aaa a"}, 0, "aa", whole), std::nullopt);
    EXPECT_EQ(find({"aaa aa"}, 0, "aa", whole), (Sel{0, 4, 6}));
}

TEST(TextSearch, WordDelimiters) {
    std::string delimiters;
    for (int b = 0; b < 256; ++b) {
        if (IsWordDelimiter(static_cast<unsigned char>(b)))
            delimiters += char(b);
    }
    EXPECT_EQ(delimiters, std::string("\0\n\r", 3) + " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

TEST(TextSearch, AllFoldersVisitingOrder) {
    SearchOptions all;
    all.allFolders = true;
    // The current folder holds the text only before the caret: the other folder's match comes first.
    EXPECT_EQ(find({"cat here", "no", "a cat"}, 4, "cat", all), (Sel{2, 2, 5}));
    // The folder used longest ago (the last) is searched before the more recent ones.
    EXPECT_EQ(find({"x", "cat one", "cat two"}, 0, "cat", all), (Sel{2, 0, 3}));
    EXPECT_EQ(find({"x", "cat one", "two"}, 0, "cat", all), (Sel{1, 0, 3}));
    // The rest of the current folder comes before every other folder.
    EXPECT_EQ(find({"cat a cat", "cat"}, 1, "cat", all), (Sel{0, 6, 9}));
    // Nothing elsewhere: the current folder's part before the caret last.
    EXPECT_EQ(find({"cat here", "no", "nothing"}, 4, "cat", all), (Sel{0, 0, 3}));
    EXPECT_EQ(find({"none", "no", "nothing"}, 2, "cat", all), std::nullopt);
    // Without the option the other folders are never searched.
    EXPECT_EQ(find({"cat here", "a cat"}, 4, "cat"), (Sel{0, 0, 3}));
    EXPECT_EQ(find({"dog", "a cat"}, 0, "cat"), std::nullopt);
    // One folder behaves as without the option.
    EXPECT_EQ(find({"cat here"}, 4, "cat", all), (Sel{0, 0, 3}));
    // Empty folders are passed over.
    EXPECT_EQ(find({"", "", "cat", ""}, 0, "cat", all), (Sel{2, 0, 3}));
}

// Any folder can start the search: every other one is searched, from the last down to the first, and the
// starting folder's part before the start offset last.
TEST(TextSearch, AllFoldersFromAnyStartingFolder) {
    SearchOptions all;
    all.allFolders = true;
    const std::vector<QByteArray> folders = {"cat 0", "cat 1", "x", "cat 3"};
    const auto order = [&](int current, qsizetype start) {
        std::vector<QByteArray> texts = folders;
        std::vector<int> visited;
        for (;;) {
            const auto hit = FindNextText(views(texts), current, start, "cat", all);
            if (!hit)
                return visited;
            visited.push_back(hit->folder);
            texts[size_t(hit->folder)].fill('-'); // found once: gone from the next search
        }
    };
    EXPECT_EQ(order(0, 1), (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(order(1, 1), (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(order(2, 0), (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(order(3, 1), (std::vector<int>{1, 0, 3}));
    EXPECT_EQ(order(1, 0), (std::vector<int>{1, 3, 0}));
    // Without the option only the starting folder is searched.
    EXPECT_EQ(FindNextText(views(folders), 2, 0, "cat", {}), std::nullopt);
    EXPECT_EQ(FindNextText(views(folders), 3, 0, "cat", {})->folder, 3);
}

TEST(TextSearch, NothingToSearchAndOffsetsBeyondTheText) {
    SearchOptions all;
    all.allFolders = true;
    EXPECT_EQ(FindNextText({}, 0, 0, "cat", all), std::nullopt);
    EXPECT_EQ(FindNextText({}, 0, 0, "cat", {}), std::nullopt);
    EXPECT_EQ(find({"cat"}, 0, ""), std::nullopt);
    EXPECT_EQ(find({""}, 0, "cat"), std::nullopt);
    EXPECT_EQ(find({"ca"}, 0, "cat"), std::nullopt);
    // A caret beyond the stored text: that pass searches nothing, the wrap still finds the match.
    EXPECT_EQ(find({"a cat"}, 500, "cat"), (Sel{0, 2, 5}));
    EXPECT_EQ(find({"a cat", "cat"}, 500, "cat", all), (Sel{1, 0, 3}));
    EXPECT_EQ(find({"a cat"}, 5, "cat"), (Sel{0, 2, 5}));
    // A search text longer than the folder, at the very end of a buffer with nothing after it.
    const QByteArray exact("cat");
    EXPECT_EQ(FindNextText({QByteArrayView(exact.constData(), 2)}, 0, 0, "cat", {}), std::nullopt);
}

// The block-wise scan and its scalar tail must agree on long texts, at every alignment.
TEST(TextSearch, LongTextsAtEveryAlignment) {
    SearchOptions options;
    options.wholeWords = true;
    for (qsizetype at = 1; at < 80; ++at) {
        QByteArray text(100, 'x');
        text.replace(at, 4, " Cat");
        text.replace(0, 1, "c"); // a first byte that matches alone
        const auto partial = find({text}, 0, "cat");
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->start, at + 1) << at;
        text.replace(at + 4, 1, "!");
        const auto whole = find({text}, 0, "cAT", options);
        ASSERT_TRUE(whole) << at;
        EXPECT_EQ(whole->start, at + 1) << at;
    }
    // Each occurrence of a one-byte text, one after another.
    const QByteArray dots = QByteArray(40, '-') + 'a' + QByteArray(20, '-') + 'A' + QByteArray(5, '-');
    EXPECT_EQ(f3Steps(dots, "a", 0, 3), (std::vector<Sel>{{0, 40, 41}, {0, 61, 62}, {0, 40, 41}}));
}

// Texts in buffers of exactly their size, so that the sanitizer build catches a read past the end.
TEST(TextSearch, NeverReadsPastTheText) {
    SearchOptions whole;
    whole.wholeWords = true;
    for (std::size_t size = 3; size < 70; ++size) {
        const auto buffer = std::make_unique<char[]>(size);
        std::memset(buffer.get(), ' ', size);
        std::memcpy(buffer.get() + size - 3, "cat", 3);
        const std::vector<QByteArrayView> folders{QByteArrayView(buffer.get(), qsizetype(size))};
        for (const qsizetype start : {qsizetype(0), qsizetype(size) - 3, qsizetype(size) - 1, qsizetype(size) + 9}) {
            const auto hit = FindNextText(folders, 0, start, "CAT", whole);
            ASSERT_TRUE(hit) << size << '/' << start;
            EXPECT_EQ(hit->offset, qsizetype(size) - 3);
        }
        EXPECT_FALSE(FindNextText(folders, 0, 0, "cats", whole));
    }
}

namespace {

// The plain definition: the first start from `from` (then from the beginning, before `from`) where
// every byte matches, in either case unless asked, and the match bounds a word when asked.
std::optional<qsizetype> naiveFind(const QByteArray& text, qsizetype from, const QByteArray& needle,
                                   SearchOptions options) {
    const auto fold = [&](char c) { return !options.caseSensitive && c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    const auto at = [&](qsizetype pos) {
        for (qsizetype i = 0; i < needle.size(); ++i) {
            if (fold(text[pos + i]) != fold(needle[i]))
                return false;
        }
        const qsizetype after = pos + needle.size();
        return !options.wholeWords || ((after == text.size() || IsWordDelimiter(uchar(text[after]))) &&
                                       (pos == 0 || IsWordDelimiter(uchar(text[pos - 1]))));
    };
    const qsizetype last = text.size() - needle.size();
    for (qsizetype pos = from; pos <= last; ++pos) {
        if (at(pos))
            return pos;
    }
    for (qsizetype pos = 0; pos < std::min(from, last + 1); ++pos) {
        if (at(pos))
            return pos;
    }
    return std::nullopt;
}

} // namespace

// Texts of few letters, where every start is a candidate and the search goes over to Two-Way: the
// results are those of the plain definition, in both letter-case modes, with and without whole words.
TEST(TextSearch, MatchesThePlainDefinitionOnRandomTexts) {
    std::mt19937 random(18);
    const char alphabets[][6] = {"ab", "aAbB ", "a", "ab ."};
    for (int round = 0; round < 400; ++round) {
        const std::string letters = alphabets[round % 4];
        const auto pick = [&] { return letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(random)]; };
        const qsizetype size = std::uniform_int_distribution<qsizetype>(1, round < 300 ? 300 : 6000)(random);
        QByteArray text(size, 'a');
        for (char& c : text)
            c = pick();
        // The search text: a piece of the text (so that it occurs), often changed in one byte.
        const qsizetype len = std::uniform_int_distribution<qsizetype>(1, std::min<qsizetype>(size, 80))(random);
        QByteArray needle = text.mid(std::uniform_int_distribution<qsizetype>(0, size - len)(random), len);
        if (round % 3 == 0)
            needle[std::uniform_int_distribution<qsizetype>(0, len - 1)(random)] = pick();
        const qsizetype from = std::uniform_int_distribution<qsizetype>(0, size)(random);
        for (const int mode : {0, 1, 2, 3}) {
            SearchOptions options;
            options.caseSensitive = mode & 1;
            options.wholeWords = mode & 2;
            const auto hit = find({text}, from, needle, options);
            const auto expected = naiveFind(text, from, needle, options);
            ASSERT_EQ(hit.has_value(), expected.has_value()) << round << '/' << mode;
            if (hit) {
                ASSERT_EQ(hit->start, *expected) << round << '/' << mode << ' ' << needle.toStdString();
            }
        }
    }
}

// The search texts that make a compare-every-candidate search quadratic.
TEST(TextSearch, RepetitiveTextsAndSearchTexts) {
    const QByteArray as(1 << 20, 'a');
    struct Case {
        QByteArray text;
        QByteArray needle;
        SearchOptions options;
        std::optional<qsizetype> at;
    };
    SearchOptions whole;
    whole.wholeWords = true;
    SearchOptions exact;
    exact.caseSensitive = true;
    const std::vector<Case> cases = {
        {as, QByteArray(2000, 'a') + "ba", {}, std::nullopt},
        {as, QByteArray(2000, 'A') + "BA", exact, std::nullopt},
        {as + "ba", QByteArray(2000, 'A') + "BA", {}, as.size() - 2000},
        {as, "b" + QByteArray(3000, 'a'), {}, std::nullopt},
        {as, QByteArray(1000, 'a'), whole, std::nullopt},
        {as + " " + QByteArray(1000, 'a'), QByteArray(1000, 'a'), whole, as.size() + 1},
        {QByteArray(1 << 20, 'a').replace(700000, 1, "b"),
         QByteArray(500, 'a') + "b" + QByteArray(500, 'a'),
         {},
         700000 - 500},
    };
    for (const Case& c : cases) {
        const auto hit = find({c.text}, 0, c.needle, c.options);
        ASSERT_EQ(hit.has_value(), c.at.has_value()) << c.needle.left(8).toStdString();
        if (hit) {
            EXPECT_EQ(hit->start, *c.at);
        }
    }
}
