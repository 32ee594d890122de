// The tokens of the SQL dialect the engine answers, and the tokenizer
// (internal header of sql/). Relies on: SqlParser.h (SqlError).
// Guarantees: every failure is a SqlError naming the word and its position.
#pragma once

#include "sql/SqlParser.h"

#include <string>
#include <string_view>
#include <vector>

namespace jet::sql {

// AND/OR chains build a tree as deep as they are long, which the printer,
// the binder and the evaluator then walk recursively: bounding the number of
// operators bounds that depth. Nesting (each parenthesis and NOT) is bounded
// so that parsing cannot exhaust the stack either; the bound leaves room for
// the canonical text of any condition within the operator bound, which puts
// every AND/OR in parentheses and every NOT in "(NOT ...)".
constexpr int kMaxOperators = 500;
constexpr int kMaxDepth = 2 * kMaxOperators;

enum class Tok {
    End,
    Word,   // bare identifier or keyword
    Name,   // [bracketed name]
    String, // 'text' or "text"
    Number, // 12, 1.5, 1e3
    Date,   // #...#
    Hex,    // 0x...
    Star,
    Comma,
    Dot,
    LParen,
    RParen,
    Semicolon,
    Op, // = <> < <= > >=
    Plus,
    Minus,
};

struct Token {
    Tok kind = Tok::End;
    std::string text; // decoded text (names and strings without quotes)
    std::size_t pos = 0;
};

std::string upper(std::string_view s);
[[noreturn]] void fail(const std::string& what, std::size_t pos);
// How a token is shown in a message.
std::string shown(const Token& t);
std::vector<Token> tokenize(std::string_view s);
// Words of the dialect (and of Access SQL) that are not names.
bool isReserved(const std::string& up);

} // namespace jet::sql
