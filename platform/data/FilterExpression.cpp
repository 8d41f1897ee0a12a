// Parsing and evaluating client-side filter expressions: comparisons, IS NULL, AND, OR, NOT, SQL's missing values.
#include "FilterExpression_p.h"

#include "platform/rtl/Exceptions.h"

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

// Turns filter text into a tree of nodes once, then tests records against that tree through
// matches. FilterExpression::parse splits the whole text into tokens, and a recursive descent
// parser builds the tree from them, with OR binding loosest, then AND, then NOT. ParsedFilter owns
// the root and each inner node owns its children, so the tree needs neither the text nor the
// parser afterwards. Syntax errors raise EDatabaseError while parsing, but field names are only
// stored as text and passed to lookup during evaluation, so an unknown one shows up when a record
// is tested. Nodes give plain true or false, with no third state for unknown.
FilterExpression::~FilterExpression() = default;

namespace {

using Lookup = std::function<Variant(const QString &)>;

// Keywords have no kind of their own: they come out as Name and the parser tells them apart by
// their text.
enum class TokenKind { End, Name, Number, Text, LeftParen, RightParen, Operator, Minus };

struct Token
{
    TokenKind kind = TokenKind::End;
    QString text;
    Variant value;       // numbers and texts
    bool quoted = false; // [NAME] or "NAME": never a keyword
    int position = 0;    // 1-based, for messages
};

enum class Compare { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

// One side of a comparison: a field name looked up anew at each evaluation, or a value fixed while
// parsing.
class Operand
{
public:
    static Operand field(QString name) { return Operand(std::move(name), Variant(), true); }
    static Operand literal(Variant value) { return Operand(QString(), std::move(value), false); }

    Variant evaluate(const Lookup &lookup) const { return m_isField ? lookup(m_name) : m_value; }
    bool isField() const { return m_isField; }
    // A field that happens to hold Null does not count, as this is asked while parsing, before
    // there is a record.
    bool isNullLiteral() const { return !m_isField && m_value.isNull(); }
    bool isBooleanLiteral() const { return !m_isField && m_value.vType() == variant::varBoolean; }

private:
    Operand(QString name, Variant value, bool isField)
        : m_name(std::move(name))
        , m_value(std::move(value))
        , m_isField(isField)
    {
    }

    QString m_name;
    Variant m_value;
    bool m_isField;
};

class Node
{
public:
    virtual ~Node() = default;
    virtual bool evaluate(const Lookup &lookup) const = 0;
};

using NodePtr = std::unique_ptr<Node>;

class Comparison final : public Node
{
public:
    Comparison(Operand left, Compare op, Operand right)
        : m_left(std::move(left))
        , m_op(op)
        , m_right(std::move(right))
    {
    }

    bool evaluate(const Lookup &lookup) const override
    {
        // Both sides are fetched outside the try, so an error raised by lookup reaches the caller
        // and is not turned into a mismatch.
        const Variant a = m_left.evaluate(lookup);
        const Variant b = m_right.evaluate(lookup);
        // As in SQL, nothing compares with a missing value.
        if (a.isEmptyOrNull() || b.isEmptyOrNull())
            return false;
        try {
            switch (m_op) {
            case Compare::Equal:
                return a == b;
            case Compare::NotEqual:
                return a != b;
            case Compare::Less:
                return a < b;
            case Compare::Greater:
                return a > b;
            case Compare::LessEqual:
                return a <= b;
            case Compare::GreaterEqual:
                return a >= b;
            }
        } catch (const rtl::EVariantTypeCastError &) {
            // A text that is no number against a number: no match.
        }
        // Reached after a failed conversion, for <> as well: if 'abc' cannot be compared with 5,
        // neither = nor <> matches.
        return false;
    }

private:
    Operand m_left;
    Compare m_op;
    Operand m_right;
};

class NullTest final : public Node
{
public:
    NullTest(Operand operand, bool negated)
        : m_operand(std::move(operand))
        , m_negated(negated)
    {
    }

    bool evaluate(const Lookup &lookup) const override
    {
        // The inequality works as an exclusive or. For a Null field, IS NULL gives true != false,
        // a match, and IS NOT NULL gives true != true, no match.
        return m_operand.evaluate(lookup).isEmptyOrNull() != m_negated;
    }

private:
    Operand m_operand;
    bool m_negated;
};

// A Boolean field or literal on its own.
class Truth final : public Node
{
public:
    explicit Truth(Operand operand)
        : m_operand(std::move(operand))
    {
    }

    bool evaluate(const Lookup &lookup) const override
    {
        const Variant value = m_operand.evaluate(lookup);
        if (value.isEmptyOrNull())
            return false;
        try {
            return value.toBoolean();
        } catch (const rtl::EVariantTypeCastError &) {
            // A value with no Boolean reading counts as false, so one odd record does not stop the
            // filtering.
            return false;
        }
    }

private:
    Operand m_operand;
};

class Logical final : public Node
{
public:
    Logical(NodePtr left, bool isAnd, NodePtr right)
        : m_left(std::move(left))
        , m_isAnd(isAnd)
        , m_right(std::move(right))
    {
    }

    bool evaluate(const Lookup &lookup) const override
    {
        // The right side is evaluated only when the left has not settled the result, so an unknown
        // field there raises nothing on records where the left side decides.
        const bool left = m_left->evaluate(lookup);
        if (m_isAnd)
            return left && m_right->evaluate(lookup);
        return left || m_right->evaluate(lookup);
    }

private:
    NodePtr m_left;
    bool m_isAnd;
    NodePtr m_right;
};

// Inverts the plain result of the inner node, whatever led to it: with A Null, A = 1 is false and
// NOT A = 1 is therefore true.
class Negation final : public Node
{
public:
    explicit Negation(NodePtr inner)
        : m_inner(std::move(inner))
    {
    }

    bool evaluate(const Lookup &lookup) const override { return !m_inner->evaluate(lookup); }

private:
    NodePtr m_inner;
};

class ParsedFilter final : public FilterExpression
{
public:
    explicit ParsedFilter(NodePtr root)
        : m_root(std::move(root))
    {
    }

    bool matches(const Lookup &lookup) const override { return m_root->evaluate(lookup); }

private:
    NodePtr m_root;
};

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Keeps a reference to the expression and walks its tokens once from front to back, so an instance
// serves a single parse and must not outlive the text.
class Parser
{
public:
    explicit Parser(const QString &text)
        : m_text(text)
    {
        tokenize();
    }

    NodePtr parse()
    {
        if (peek().kind == TokenKind::End)
            fail(u"the expression is empty"_s);
        NodePtr root = parseOr();
        // parseOr stops at the first token it cannot use, and anything left over is an error. In A
        // = 1 B = 2 it stops at B, position 7.
        if (peek().kind != TokenKind::End)
            fail(u"unexpected '%1' at position %2"_s.arg(peek().text).arg(peek().position));
        return root;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw EDatabaseError(u"Invalid filter expression \"%1\": %2"_s.arg(m_text, what));
    }

    // Each branch must move i past what it read, or the loop would not end. The first character
    // picks the branch, except that a dot starts a number only with a digit after it.
    void tokenize()
    {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token token;
            token.position = static_cast<int>(i + 1);
            if (c == u'(' || c == u')') {
                token.kind = c == u'(' ? TokenKind::LeftParen : TokenKind::RightParen;
                token.text = c;
                ++i;
            } else if (c == u'\'') {
                QString value;
                ++i;
                bool closed = false;
                while (i < n) {
                    if (m_text.at(i) == u'\'') {
                        // A doubled quote stands for one quote within the text and has to be
                        // tested before the closing one: 'it''s' gives it's.
                        if (i + 1 < n && m_text.at(i + 1) == u'\'') {
                            value += u'\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    value += m_text.at(i++);
                }
                if (!closed)
                    fail(u"unterminated text starting at position %1"_s.arg(token.position));
                token.kind = TokenKind::Text;
                token.text = u'\'' % value % u'\'';
                token.value = Variant(value);
            } else if (c == u'[' || c == u'"') {
                const QChar close = c == u'[' ? u']' : u'"';
                // The name runs to the first closing sign, with no way to escape it, and is kept
                // as written, spaces included.
                const qsizetype end = m_text.indexOf(close, i + 1);
                if (end < 0)
                    fail(u"unterminated field name starting at position %1"_s.arg(token.position));
                token.kind = TokenKind::Name;
                token.text = m_text.mid(i + 1, end - i - 1);
                token.quoted = true;
                if (token.text.isEmpty())
                    fail(u"empty field name at position %1"_s.arg(token.position));
                i = end + 1;
            } else if (c.isDigit() || (c == u'.' && i + 1 < n && m_text.at(i + 1).isDigit())) {
                const qsizetype start = i;
                bool decimal = false;
                while (i < n && m_text.at(i).isDigit())
                    ++i;
                if (i < n && m_text.at(i) == u'.') {
                    decimal = true;
                    ++i;
                    while (i < n && m_text.at(i).isDigit())
                        ++i;
                }
                // An exponent is taken only if a digit follows the e and its optional sign. 1e5
                // and 1E-3 are read whole; in 12e the e is left over and the name character test
                // below rejects it.
                if (i < n && (m_text.at(i) == u'e' || m_text.at(i) == u'E')) {
                    qsizetype j = i + 1;
                    if (j < n && (m_text.at(j) == u'+' || m_text.at(j) == u'-'))
                        ++j;
                    if (j < n && m_text.at(j).isDigit()) {
                        decimal = true;
                        i = j;
                        while (i < n && m_text.at(i).isDigit())
                            ++i;
                    }
                }
                if (i < n && isNamePart(m_text.at(i)))
                    fail(u"malformed number at position %1"_s.arg(token.position));
                token.kind = TokenKind::Number;
                token.text = m_text.mid(start, i - start);
                token.value = numberValue(token.text, decimal);
            } else if (isNameStart(c)) {
                const qsizetype start = i;
                while (i < n && isNamePart(m_text.at(i)))
                    ++i;
                token.kind = TokenKind::Name;
                token.text = m_text.mid(start, i - start);
            } else if (c == u'-') {
                token.kind = TokenKind::Minus;
                token.text = c;
                ++i;
            } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
                QString op(c);
                ++i;
                if (i < n && (m_text.at(i) == u'=' || (c == u'<' && m_text.at(i) == u'>'))) {
                    op += m_text.at(i);
                    ++i;
                }
                if (op == u"!"_s)
                    fail(u"unexpected '!' at position %1"_s.arg(token.position));
                token.kind = TokenKind::Operator;
                token.text = op;
            } else {
                fail(u"unexpected character '%1' at position %2"_s.arg(c).arg(token.position));
            }
            m_tokens.push_back(std::move(token));
        }
        // The closing End token stands one past the last character. No parsing step moves beyond
        // it, so peek needs no range check.
        Token end;
        end.position = static_cast<int>(n + 1);
        m_tokens.push_back(end);
    }

    // Picks the narrowest type that holds the number: 2147483647 becomes a 32-bit integer,
    // 2147483648 a 64-bit one, and 9223372036854775808, too large for that, a double. A dot or an
    // exponent leads to a double at once, so 1.0 is no integer.
    static Variant numberValue(const QString &text, bool decimal)
    {
        bool ok = false;
        if (!decimal) {
            const qlonglong n = text.toLongLong(&ok);
            if (ok) {
                if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
                    return Variant(static_cast<std::int32_t>(n));
                return Variant(static_cast<std::int64_t>(n));
            }
        }
        return Variant(text.toDouble());
    }

    const Token &peek() const { return m_tokens[m_pos]; }
    const Token &take() { return m_tokens[m_pos++]; }

    bool isKeyword(const Token &token, const char16_t *word) const
    {
        return token.kind == TokenKind::Name && !token.quoted
            && token.text.compare(QStringView(word), Qt::CaseInsensitive) == 0;
    }

    bool acceptKeyword(const char16_t *word)
    {
        if (!isKeyword(peek(), word))
            return false;
        ++m_pos;
        return true;
    }

    // NULL, TRUE and FALSE are not listed because parseOperand takes them as values before it
    // asks.
    bool isReserved(const Token &token) const
    {
        for (const char16_t *word : {u"and", u"or", u"not", u"is"}) {
            if (isKeyword(token, word))
                return true;
        }
        return false;
    }

    // Each operand is a whole AND chain, so A OR B AND C becomes A OR (B AND C). The loop groups
    // repeated ORs from the left.
    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        while (acceptKeyword(u"or"))
            left = std::make_unique<Logical>(std::move(left), false, parseAnd());
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (acceptKeyword(u"and"))
            left = std::make_unique<Logical>(std::move(left), true, parseNot());
        return left;
    }

    // Calls itself so that NOT NOT A works, and takes a whole comparison as its operand: NOT A = 1
    // AND B = 2 means (NOT A = 1) AND (B = 2).
    NodePtr parseNot()
    {
        if (acceptKeyword(u"not"))
            return std::make_unique<Negation>(parseNot());
        return parsePrimary();
    }

    // Parentheses enclose conditions, not operands, so (A) = 1 is rejected. Comparisons do not
    // chain either: in A = B = C the second = is left for the caller, which raises the error.
    NodePtr parsePrimary()
    {
        if (peek().kind == TokenKind::LeftParen) {
            const int open = take().position;
            NodePtr inner = parseOr();
            if (peek().kind != TokenKind::RightParen)
                fail(u"missing ')' for the '(' at position %1"_s.arg(open));
            ++m_pos;
            return inner;
        }
        // This reference stays valid while m_pos moves on, as m_tokens no longer changes after
        // tokenize.
        const Token &first = peek();
        Operand left = parseOperand();
        if (peek().kind == TokenKind::Operator) {
            const QString op = take().text;
            Operand right = parseOperand();
            const Compare compare = op == u"="_s   ? Compare::Equal
                : (op == u"<>"_s || op == u"!="_s) ? Compare::NotEqual
                : op == u"<"_s                     ? Compare::Less
                : op == u">"_s                     ? Compare::Greater
                : op == u"<="_s                    ? Compare::LessEqual
                                                   : Compare::GreaterEqual;
            // "X = NULL" is read as "X IS NULL".
            if ((compare == Compare::Equal || compare == Compare::NotEqual)
                && (left.isNullLiteral() || right.isNullLiteral())) {
                // The side that is not the literal gets tested, so NULL <> X works like X IS NOT
                // NULL. With < or > a NULL stays in a Comparison, which a missing value makes
                // false.
                return std::make_unique<NullTest>(left.isNullLiteral() ? std::move(right) : std::move(left),
                                                  compare == Compare::NotEqual);
            }
            return std::make_unique<Comparison>(std::move(left), compare, std::move(right));
        }
        if (acceptKeyword(u"is")) {
            const bool negated = acceptKeyword(u"not");
            if (!acceptKeyword(u"null"))
                fail(u"expected NULL after IS at position %1"_s.arg(peek().position));
            return std::make_unique<NullTest>(std::move(left), negated);
        }
        // A number, a text or NULL cannot stand alone as a condition.
        if (left.isField() || left.isBooleanLiteral())
            return std::make_unique<Truth>(std::move(left));
        fail(u"expected a comparison after '%1' at position %2"_s.arg(first.text).arg(first.position));
    }

    Operand parseOperand()
    {
        const Token &token = peek();
        switch (token.kind) {
        case TokenKind::Number:
        case TokenKind::Text:
            ++m_pos;
            return Operand::literal(token.value);
        case TokenKind::Minus: {
            ++m_pos;
            // A minus belongs to a number right after it; -A and --5 are errors.
            const Token &number = peek();
            if (number.kind != TokenKind::Number)
                fail(u"expected a number after '-' at position %1"_s.arg(token.position));
            ++m_pos;
            const Variant value = number.value;
            // The tokenizer reads no sign, so the value is never negative here and negating it
            // cannot overflow. -2147483648 starts as the 64-bit 2147483648 and is negated as such.
            if (value.vType() == variant::varInteger)
                return Operand::literal(Variant(-value.toInteger()));
            if (value.vType() == variant::varInt64)
                return Operand::literal(Variant(-value.toInt64()));
            return Operand::literal(Variant(-value.toDouble()));
        }
        case TokenKind::Name:
            if (isKeyword(token, u"null")) {
                ++m_pos;
                return Operand::literal(Variant::Null());
            }
            if (isKeyword(token, u"true") || isKeyword(token, u"false")) {
                ++m_pos;
                return Operand::literal(Variant(isKeyword(token, u"true")));
            }
            // Without this check, A = AND would take AND as a field name; written as [AND] it is
            // one.
            if (isReserved(token))
                fail(u"unexpected '%1' at position %2"_s.arg(token.text).arg(token.position));
            ++m_pos;
            return Operand::field(token.text);
        case TokenKind::End:
            fail(u"the expression ends too early"_s);
        default:
            fail(u"unexpected '%1' at position %2"_s.arg(token.text).arg(token.position));
        }
    }

    const QString &m_text;
    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
};

} // namespace

std::unique_ptr<FilterExpression> FilterExpression::parse(const QString &expression)
{
    Parser parser(expression);
    return std::make_unique<ParsedFilter>(parser.parse());
}

} // namespace data
