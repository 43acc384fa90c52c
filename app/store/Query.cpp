/*
 * Builds filters as trees of shared nodes and turns such a tree into an SQL condition with its
 * bound values. The makers and operators of Predicate only record what was asked; a field name is
 * first checked when whereClause walks the tree through build. The walk appends text and binds
 * side by side, so the nth "?" belongs to the nth value, and every step has to keep that order. A
 * predicate without a node holds for every record, and the operators and build each treat that
 * case apart.
 */
#include "app/store/Query.h"

#include "app/store/Schema.h"

namespace Store {

// One step of a filter. Predicates hold nodes as const and share them, so a combined filter can
// point at its operands' trees without copying them.
struct Predicate::Node {
    enum class Kind { all, compare, startsWith, inFolder, isIn, isNull, both, either, negation };
    Kind kind = Kind::all;
    bool includeSubfolders = false;
    // inFolder without the path's range.
    bool testedOnly = false;
    // Written into the SQL as it stands and kept as a bare pointer: only string literals belong
    // here.
    const char* op = "";
    QString field;
    QVariant value;
    QVariantList values;
    // Both operands for both and either; a negation uses left alone.
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
};

namespace {

using Node = Predicate::Node;

std::shared_ptr<const Node> comparison(const char* op, const QString& field, const QVariant& value)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::compare;
    node->op = op;
    node->field = field;
    node->value = value;
    return node;
}

QString quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

// The least text above every text that begins with the prefix: the prefix up
// to its last character below U+10FFFF, that character raised by one. Stored
// text compares by code point (UTF-8 bytes), so the bound is exact.
std::optional<QString> upperBound(const QString& prefix)
{
    QList<uint> points = prefix.toUcs4();
    // U+10FFFF cannot be raised, so it is dropped and the character before it raised instead: "a"
    // followed by U+10FFFF gives "b", while plain "ab" gives "ac".
    while (!points.isEmpty() && points.last() >= 0x10FFFF)
        points.removeLast();
    // An empty prefix, or one made only of U+10FFFF, has no upper bound; the caller then leaves
    // that half of the range out.
    if (points.isEmpty())
        return std::nullopt;
    uint next = points.last() + 1;
    // Surrogates are not characters of their own: U+D7FF raised by one would be 0xD800, so the
    // bound skips to U+E000.
    if (next >= 0xD800 && next <= 0xDFFF)
        next = 0xE000;
    points.last() = next;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

// For "ab" the ranged form reads (name >= ? AND name < ? AND substr(name, 1, length(?)) = ?),
// bound to "ab", "ac", "ab", "ab". SQLite measures the prefix itself because its length() counts
// characters, where QString::size() counts UTF-16 units and would differ beyond U+FFFF.
void startsWith(const QString& name, const QString& prefix, QString* sql, QVariantList* binds, bool ranged = true)
{
    // The range lets the index narrow the search; the exact test keeps
    // letter case and ignores LIKE's wildcards.
    if (!ranged) {
        *sql += QLatin1String("(substr(") + name + QLatin1String(", 1, length(?)) = ?)");
        binds->append(Schema::storeText(prefix));
        binds->append(Schema::storeText(prefix));
        return;
    }
    const std::optional<QString> bound = upperBound(prefix);
    *sql += QLatin1Char('(') + name + QLatin1String(" >= ?")
        + (bound ? QLatin1String(" AND ") + name + QLatin1String(" < ?") : QString())
        + QLatin1String(" AND substr(") + name + QLatin1String(", 1, length(?)) = ?)");
    binds->append(Schema::storeText(prefix));
    // Bound only when the text above got its "< ?"; otherwise the later values would shift by one
    // place.
    if (bound)
        binds->append(*bound);
    binds->append(Schema::storeText(prefix));
    binds->append(Schema::storeText(prefix));
}

void inFolder(const QString& name, const QString& folder, bool includeSubfolders, bool ranged, QString* sql,
    QVariantList* binds)
{
    // "/a/" and "/a" name the same folder; "/" and the empty text both become the root. There
    // "x.txt" counts as directly inside, "/x.txt" only with subfolders.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    if (base.isEmpty()) {
        // The root: the path trimmed of trailing slashes ("/" stays "/") has
        // an empty parent only without any slash; with subfolders every
        // absolute path counts too.
        const QString trimmed = QLatin1String("(CASE WHEN ") + name + QLatin1String(" <> '' AND rtrim(") + name
            + QLatin1String(", '/') = '' THEN '/' ELSE rtrim(") + name + QLatin1String(", '/') END)");
        *sql += QLatin1String("(instr(") + trimmed + QLatin1String(", '/') = 0");
        if (includeSubfolders)
            *sql += QLatin1String(" OR substr(") + trimmed + QLatin1String(", 1, 1) = '/'");
        *sql += QLatin1Char(')');
        return;
    }
    // Below the folder: the path begins with "folder/" and, trimmed of
    // trailing slashes, goes on past it; directly inside, what follows holds
    // no further slash.
    const QString prefix = base + QLatin1Char('/');
    *sql += QLatin1Char('(');
    startsWith(name, prefix, sql, binds, ranged);
    // With folder "/a" the prefix is "/a/", 3 characters. "/a/" itself trims to "/a" and is too
    // short to count; "/a/b.txt" leaves "b.txt" and is directly inside; "/a/b/c.txt" leaves
    // "b/c.txt", whose slash admits it only with subfolders.
    const QString trimmed = QLatin1String("rtrim(") + name + QLatin1String(", '/')");
    *sql += QLatin1String(" AND length(") + trimmed + QLatin1String(") > length(?)");
    binds->append(Schema::storeText(prefix));
    if (!includeSubfolders) {
        *sql += QLatin1String(" AND instr(substr(") + trimmed + QLatin1String(", length(?) + 1), '/') = 0");
        binds->append(Schema::storeText(prefix));
    }
    *sql += QLatin1Char(')');
}

// Appends the condition for one node and, by recursion, for those below it. On false, `sql` and
// `binds` may already hold part of the condition, so the caller has to discard both.
bool build(const Node* node, const Schema::ModelInfo& model, QString* sql, QVariantList* binds)
{
    if (!node || node->kind == Node::Kind::all) {
        *sql += QLatin1String("1");
        return true;
    }
    switch (node->kind) {
    case Node::Kind::both:
    case Node::Kind::either: {
        *sql += QLatin1Char('(');
        // Left before right, in text and binds alike. The parentheses keep an OR inside an AND
        // together, since AND binds tighter in SQL.
        if (!build(node->left.get(), model, sql, binds))
            return false;
        *sql += node->kind == Node::Kind::both ? QLatin1String(" AND ") : QLatin1String(" OR ");
        if (!build(node->right.get(), model, sql, binds))
            return false;
        *sql += QLatin1Char(')');
        return true;
    }
    case Node::Kind::negation:
        *sql += QLatin1String("NOT (");
        if (!build(node->left.get(), model, sql, binds))
            return false;
        *sql += QLatin1Char(')');
        return true;
    default:
        break;
    }

    // Tested before the column lookup, because the "no record" node that operator! makes names no
    // field.
    if (node->kind == Node::Kind::isIn && node->values.isEmpty()) {
        *sql += QLatin1String("0");
        return true;
    }
    // The name written into the SQL is the model's own column name, not the caller's text; an
    // unknown field fails the whole condition.
    const int column = Schema::columnIndex(model, node->field);
    if (column < 0)
        return false;
    const QString name = quoted(model.columns[column].name);
    switch (node->kind) {
    // A column holding NULL makes the comparison NULL, even under NOT, so neither equals nor
    // notEquals finds such a record; isNull does.
    case Node::Kind::compare:
        *sql += name + QLatin1Char(' ') + QLatin1String(node->op) + QLatin1String(" ?");
        binds->append(Schema::filterValue(node->value));
        return true;
    case Node::Kind::startsWith:
        startsWith(name, node->value.toString(), sql, binds);
        return true;
    case Node::Kind::inFolder:
        inFolder(name, node->value.toString(), node->includeSubfolders, !node->testedOnly, sql, binds);
        return true;
    // One placeholder for each value, so three values give IN (?, ?, ?) and the statement's text
    // changes with their number.
    case Node::Kind::isIn: {
        *sql += name + QLatin1String(" IN (");
        for (qsizetype i = 0; i < node->values.size(); ++i) {
            *sql += i == 0 ? QLatin1String("?") : QLatin1String(", ?");
            binds->append(Schema::filterValue(node->values.at(i)));
        }
        *sql += QLatin1Char(')');
        return true;
    }
    case Node::Kind::isNull:
        *sql += name + QLatin1String(" IS NULL");
        return true;
    default:
        return false;
    }
}

} // namespace

Predicate::Predicate() = default;

Predicate::Predicate(std::shared_ptr<const Node> node)
    : m_node(std::move(node))
{
}

Predicate Predicate::equals(const QString& field, const QVariant& value)
{
    return Predicate(comparison("=", field, value));
}

Predicate Predicate::notEquals(const QString& field, const QVariant& value)
{
    return Predicate(comparison("!=", field, value));
}

Predicate Predicate::lessThan(const QString& field, const QVariant& value)
{
    return Predicate(comparison("<", field, value));
}

Predicate Predicate::lessOrEqual(const QString& field, const QVariant& value)
{
    return Predicate(comparison("<=", field, value));
}

Predicate Predicate::greaterThan(const QString& field, const QVariant& value)
{
    return Predicate(comparison(">", field, value));
}

Predicate Predicate::greaterOrEqual(const QString& field, const QVariant& value)
{
    return Predicate(comparison(">=", field, value));
}

Predicate Predicate::startsWith(const QString& field, const QString& prefix)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::startsWith;
    node->field = field;
    node->value = prefix;
    return Predicate(node);
}

Predicate Predicate::inFolder(const QString& field, const QString& folder, bool includeSubfolders)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::inFolder;
    node->field = field;
    node->value = folder;
    node->includeSubfolders = includeSubfolders;
    return Predicate(node);
}

// Finds the same records as inFolder. The path then stands only inside function calls, which
// leaves SQLite no range on the plain column to search an index by.
Predicate Predicate::inFolderTestedOnly(const QString& field, const QString& folder, bool includeSubfolders)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::inFolder;
    node->field = field;
    node->value = folder;
    node->includeSubfolders = includeSubfolders;
    node->testedOnly = true;
    return Predicate(node);
}

Predicate Predicate::isIn(const QString& field, const QVariantList& values)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::isIn;
    node->field = field;
    node->values = values;
    return Predicate(node);
}

Predicate Predicate::isNull(const QString& field)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::isNull;
    node->field = field;
    return Predicate(node);
}

// A side that holds for every record adds nothing, so the other is returned as it is.
Predicate Predicate::operator&&(const Predicate& other) const
{
    if (!m_node)
        return other;
    if (!other.m_node)
        return *this;
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::both;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(node);
}

// One side that holds for every record makes the whole hold for every record.
Predicate Predicate::operator||(const Predicate& other) const
{
    if (!m_node || !other.m_node)
        return Predicate();
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::either;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(node);
}

Predicate Predicate::operator!() const
{
    auto node = std::make_shared<Node>();
    // Nothing to negate here: an isIn without values builds to "0". Negating that again gives NOT
    // (0), which holds for every record though it does have a node.
    if (!m_node) {
        // Holds for no record.
        node->kind = Node::Kind::isIn;
        return Predicate(node);
    }
    node->kind = Node::Kind::negation;
    node->left = m_node;
    return Predicate(node);
}

namespace Schema {

// Appends only the condition, without the word WHERE, to what the caller has written. Later
// placeholders, such as a LIMIT, need their values appended after these.
bool whereClause(const Predicate& predicate, const ModelInfo& model, QString* sql, QVariantList* binds)
{
    return build(predicate.node(), model, sql, binds);
}

} // namespace Schema

} // namespace Store
