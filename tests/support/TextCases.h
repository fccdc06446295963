#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <span>

// One row of a text table: what goes in and what must come out.
struct TextCase {
    QString input;
    QString expected;
};

// Checks every row of the table against the function.
template<typename Function>
void expectEachText(std::span<TextCase const> cases, Function function)
{
    for (auto const& c : cases)
        EXPECT_EQ(function(c.input), c.expected) << c.input.left(60).toStdString();
}
