// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/costringa.h"
#include "support/ocarray.h"
#include "support/pmenuitem.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

// Each case gives a starting room, a number of appends and the capacity expected afterwards. Room
// doubles when full, and a zero room grows first to 1: room 0 with three appends goes 1, 2, 4, and
// room 2 with five appends goes 2, 4, 8.
TEST(SupportArray, AppendDoublesTheRoom)
{
    struct Case { size_t room; int appends; size_t capacity; };
    const Case cases[] = {
        {0, 1, 1}, {0, 2, 2}, {0, 3, 4}, {2, 2, 2}, {2, 3, 4}, {2, 5, 8},
    };
    for (const Case &c : cases) {
        ocarray::Array<int *> a(c.room);
        // Eight slots cover the largest case, which makes five appends.
        int dummy[8];
        for (int i = 0; i < c.appends; ++i)
            a.append(&dummy[i]);
        EXPECT_EQ(a.capacity, c.capacity) << "room " << c.room << ", appends " << c.appends;
        ASSERT_EQ(a.count, static_cast<size_t>(c.appends));
        for (int i = 0; i < c.appends; ++i)
            EXPECT_EQ(a[i], &dummy[i]);
    }
}

TEST(SupportArray, MallocBlocksWorkLikeNewBlocks)
{
    // With the second constructor argument false, growth must still double: nine appends from room
    // 0 pass 1, 2, 4 and 8, and end at 16.
    ocarray::Array<double> a(0, false);
    for (int i = 0; i < 9; ++i)
        a.append(i * 0.5);
    EXPECT_EQ(a.capacity, 16u);
    EXPECT_EQ(a[8], 4.0);
}

TEST(SupportArray, ResizeKeepsCountAndCopiesEntriesDeeply)
{
    pmenu empty(0);
    // Resizing an empty pmenu to 0 still leaves a capacity of 1.
    empty.resize(0);
    EXPECT_EQ(empty.capacity, 1u);
    EXPECT_EQ(empty.count, 0u);

    pmenu menu(4);
    const char *texts[] = {"one", "two", "", "four"};
    for (int i = 0; i < 4; ++i) {
        menu[i].text = costringa(texts[i]);
        menu[i].id = 10 + i;
    }
    // The entries were written through indexing, so count is set by hand; resize must then keep it
    // at 4.
    menu.count = 4;
    // The first text's buffer address is saved to show, after resizing, that the texts were copied
    // into new buffers.
    const char *oldbuf = menu[0].text.buf;
    menu.resize(8);
    EXPECT_EQ(menu.capacity, 8u);
    ASSERT_EQ(menu.count, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(menu[i].text.text(), texts[i]);
        EXPECT_EQ(menu[i].id, 10 + i);
    }
    EXPECT_NE(menu[0].text.buf, oldbuf);
    // The empty third text is still without a buffer after the copy.
    EXPECT_FALSE(menu[2].text.ownsbuffer());
}

TEST(SupportMenu, FillingGrowsTheRoomAndNumbersTheEntries)
{
    struct Case { int entries; size_t capacity; };
    // The expected capacity is the smallest power of two above the entry count. So from room 2,
    // two entries already give 4, and 31 entries give 32.
    const Case cases[] = {{2, 4}, {6, 8}, {12, 16}, {31, 32}};
    for (const Case &c : cases) {
        pmenu menu(2);
        for (int i = 0; i < c.entries; ++i)
            addmenuitem(menu, ("entry " + std::to_string(i)).c_str());
        EXPECT_EQ(menu.capacity, c.capacity) << c.entries << " entries";
        ASSERT_EQ(menu.count, static_cast<size_t>(c.entries));
        for (int i = 0; i < c.entries; ++i) {
            EXPECT_EQ(menu[i].id, i);
            EXPECT_EQ(std::string(menu[i].text.text()), "entry " + std::to_string(i));
            // Each text is sized exactly, with no spare room.
            EXPECT_EQ(menu[i].text.cap, menu[i].text.len);
        }
    }
}

TEST(SupportMenu, EmptyingReleasesTextsAndRefilling)
{
    pmenu menu(2);
    addmenuitem(menu, "Mono");
    addmenuitem(menu, "Stereo");
    emptymenu(menu);
    EXPECT_EQ(menu.count, 0u);
    // Emptying keeps the grown capacity of 4 but resets count, so refilling restarts ids at 0.
    EXPECT_EQ(menu.capacity, 4u);
    EXPECT_FALSE(menu[0].text.ownsbuffer());
    addmenuitem(menu, "Again");
    EXPECT_STREQ(menu[0].text.text(), "Again");
    EXPECT_EQ(menu[0].id, 0);

    pmenu bare(0);
    emptymenu(bare);
    // Emptying a zero-room menu gives capacity 1, and one add then doubles it to 2.
    EXPECT_EQ(bare.capacity, 1u);
    addmenuitem(bare, "x");
    EXPECT_EQ(bare.capacity, 2u);
}

TEST(SupportString, EmptyStringOwnsNoBuffer)
{
    costringa s;
    // An empty string points at the shared emptystr rather than owning a buffer.
    EXPECT_EQ(s.text(), costringspace::emptystr);
    EXPECT_FALSE(s.ownsbuffer());
    s.append("");
    // Appending an empty text or a null pointer must not allocate.
    s.append(static_cast<const char *>(nullptr));
    EXPECT_FALSE(s.ownsbuffer());
    EXPECT_EQ(s.text(), costringspace::emptystr);

    // A null pointer with length 5, a zero length, and an empty text each give an empty string
    // with no buffer.
    costringa fromnull(nullptr, 5), fromzero("abc", 0), fromempty("");
    for (const costringa *e : {&fromnull, &fromzero, &fromempty}) {
        EXPECT_EQ(e->len, 0u);
        EXPECT_FALSE(e->ownsbuffer());
    }
    costringa copy(fromempty);
    EXPECT_FALSE(copy.ownsbuffer());
}

TEST(SupportString, GrowsToExactLength)
{
    costringa s;
    s.append("abc");
    EXPECT_EQ(s.len, 3u);
    EXPECT_EQ(s.cap, 3u);
    s.append('d');
    EXPECT_EQ(s.len, 4u);
    EXPECT_EQ(s.cap, 4u);
    EXPECT_STREQ(s.text(), "abcd");
    // Appending the string to itself must give "abcdabcd", and the capacity then equals the new
    // length, 8.
    s.append(s);
    EXPECT_STREQ(s.text(), "abcdabcd");
    EXPECT_EQ(s.cap, 8u);
}

TEST(SupportString, CopiesAreDeepAndByteRangesKeepZeros)
{
    costringa a("hello");
    costringa b(a);
    b.append('!');
    EXPECT_STREQ(a.text(), "hello");
    EXPECT_STREQ(b.text(), "hello!");
    EXPECT_NE(a.buf, b.buf);

    // The embedded zero stops text() for the string compare. Still, len counts all four bytes, and
    // a terminator follows at index 4.
    const char bytes[] = {'1', ',', 0, '2'};
    costringa r(bytes, 4);
    EXPECT_EQ(r.len, 4u);
    EXPECT_STREQ(r.text(), "1,");
    EXPECT_EQ(r.text()[3], '2');
    EXPECT_EQ(r.text()[4], 0);
}

TEST(SupportString, FloatsHaveThreeDecimals)
{
    struct Case { float x; const char *text; };
    // Each value must print rounded to three decimals, with a minus sign kept and zero printed as
    // 0.000.
    const Case cases[] = {
        {0.5f, "0.500"},      {1.0f / 30.0f, "0.033"}, {2.0f / 3.0f, "0.667"}, {1.0f, "1.000"},
        {-0.25f, "-0.250"},   {12.5f, "12.500"},       {0.0f, "0.000"},        {0.0005f, "0.001"},
    };
    for (const Case &c : cases) {
        costringa s;
        s.append(c.x);
        EXPECT_STREQ(s.text(), c.text) << c.x;
    }
    costringa list;
    list.append(0.5f);
    list.append(",");
    list.append(0.0f);
    list.append(',');
    list.append(1.0f);
    EXPECT_STREQ(list.text(), "0.500,0.000,1.000");
}

TEST(SupportString, FloatTextIgnoresTheProcessLocale)
{
    // Hosts may switch LC_NUMERIC to a locale with a decimal comma.
    for (const char *name : {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    costringa s;
    s.append(0.25f);
    // The C locale is restored right after the append, so the check and later tests run in it.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_STREQ(s.text(), "0.250");
}
