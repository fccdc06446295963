/*
 * Turns names into keys and checks which are refused and which count as the same name: two names
 * match when their keys are equal. The last test pins the wording of two of the errors.
 */
#include "store/ArchiveNameError.h"
#include "store/ArchiveNames.h"

#include <gtest/gtest.h>

namespace {

// A refusal becomes nullopt, so the tests can treat results as plain values. A refusal for any
// reason other than invalid fails here.
std::optional<QString> keyOf(QString const& name)
{
    try {
        return archiveNameKey(name);
    } catch (ArchiveNameError const& error) {
        EXPECT_EQ(error.which(), ArchiveNameError::invalid);
        return std::nullopt;
    }
}

TEST(ArchiveNames, RefusesNamesThatCannotNameAFile)
{
    QString const invalid[] = {
        "", ".", "..", " Work", "Work ", "Work\n", "\u00a0Work", "Work\u0085",
        "a/b", "a\\b", "a:b", "tab\there", "zero\u200djoiner", QString("nul") + QChar(0) + "x",
        QString(125, QChar(0x00e9)) + "x",
    };
    for (auto const& name : invalid)
        EXPECT_FALSE(keyOf(name)) << name.toStdString();

    // Length is counted in UTF-8 bytes: 125 two-byte letters make 250 and pass, as do 250 of 'a',
    // while one more x makes 251 and is refused above.
    QString const valid[] = {"Work", "...", "a.b", "Caf\u00e9", "in ner space", QString(125, QChar(0x00e9)), QString(250, 'a')};
    for (auto const& name : valid)
        EXPECT_TRUE(keyOf(name)) << name.toStdString();
}

TEST(ArchiveNames, SameNameByCaseAndCanonicalForm)
{
    struct Case {
        QString a, b;
        bool same;
    };
    // Case is folded in full, so the sharp s equals SS. Only canonical forms are merged: the
    // fullwidth A stays apart from the plain one.
    Case const cases[] = {
        {"Notes", "NOTES", true},
        {"Caf\u00e9", "Cafe\u0301", true},
        {"CAF\u00c9", "cafe\u0301", true},
        {"Cafe", "Caf\u00e9", false},
        {"Stra\u00dfe", "STRASSE", true},
        {"\uff21", "A", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(keyOf(c.a) == keyOf(c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(ArchiveNames, DescriptionsAreTheFixedTexts)
{
    EXPECT_EQ(ArchiveNameError(ArchiveNameError::duplicate).errorDescription(), "An archive already uses this name or file.");
    EXPECT_EQ(ArchiveNameError(ArchiveNameError::changed).errorDescription(),
        "The saved archive changed on disk. Your existing file has been kept.");
}

} // namespace
