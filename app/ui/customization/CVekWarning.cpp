// CVekWarning: the customization step's status panel (see the header).
#include "CVekWarning.h"

#include "CVekStepConfigTreeElement.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QPainter>

namespace {

// Default message id. TableChildrenText also returns it when no group matches.
constexpr unsigned kNothingToReport = 5209;

// The codes whose text is the same on every kind of node: a string id, or
// a text of the program's own where id is 0.
struct FixedText {
    // The status code this entry answers.
    int code;
    // The level shown for the code. It may differ from StatusLevel's reading by range.
    WarningLevel level;
    // String id of the text; 0 means the entry's own text is used.
    unsigned id;
    const char16_t* text;
};

// Searched in order before any kind-dependent text, and the first entry whose code matches wins.
const FixedText kFixedTexts[] = {
    {1, kLevelError, 5210, nullptr},
    {3, kLevelError, 5211, nullptr},
    {4, kLevelError, 5212, nullptr},
    {5, kLevelError, 5213, nullptr},
    {6, kLevelError, 5214, nullptr},
    {7, kLevelError, 5215, nullptr},
    {8, kLevelError, 5216, nullptr},
    {9, kLevelError, 5217, nullptr},
    {12, kLevelError, 5218, nullptr},
    {50, kLevelError, 5269, nullptr},
    {51, kLevelWarning, 5270, nullptr},
    {52, kLevelError, 0,
     u"Some fields in the Foreign Key have different types. Change field type for corresponding Foreign Key."},
    {53, kLevelError, 0,
     u"Columns that are of the large object (LOB) data types cannot be specified as columns for an index."},
    {54, kLevelError, 0, u"Incorrect relation error: field length doesn\u2019t match Index length for this field."},
    {55, kLevelError, 0, u"Incorrect index error: Table doesn't allow to create keys indicating the same field."},
    {56, kLevelError, 0, u"Incorrect index error: Index name is match with one of reserved words."},
    {57, kLevelError, 0,
     u"Incorrect foreign key error: There is no index or it's unchecked for field in referenced table."},
    {58, kLevelError, 0, u"Incorrect foreign key error: Referenced column is not a unique or primary index."},
    {59, kLevelError, 5260, nullptr},
    {60, kLevelError, 0, u"There can be only one autoincrement field."},
    {61, kLevelError, 0,
     u"Incorrect foreign key error: Introducing FOREIGN KEY constraint on table may cause cycles or multiple "
     u"cascade paths."},
    {62, kLevelError, 0, u"Unsupported data type."},
    {63, kLevelError, 0,
     u"The column cannot be a column of a primary key or unique key constraint because it can contain null values."},
    {101, kLevelWarning, 5259, nullptr},
    {103, kLevelWarning, 5260, nullptr},
    {104, kLevelWarning, 5261, nullptr},
    {105, kLevelWarning, 5262, nullptr},
    {106, kLevelWarning, 5263, nullptr},
    {109, kLevelWarning, 4588, nullptr},
    {111, kLevelWarning, 4589, nullptr},
    {116, kLevelWarning, 4202, nullptr},
    {117, kLevelWarning, 0,
     u"Tables without a clustered index. Please create a clustered index or primary key and try again."},
};

// The texts of a roll-up code by kind of node. A table node names the
// group below it that carries `childCode`: one group gives that group's
// text, two or more give `several`; a group with 0 here has no text.
struct KindTexts {
    // Ids for a node of each kind carrying the code itself; 0 means that kind has no text.
    unsigned database, tables, fields, indexes, foreignKeys;
    // The status a table's group must hold to be named in the table's text.
    int childCode;
    // Group texts used by a table node. `several` is used when two or more groups match.
    unsigned childFields, childIndexes, childForeignKeys, several;
};

// The text a table node takes from its groups, or 5209 when none matches.
unsigned TableChildrenText(const CVekStepConfigTreeElement* table, const KindTexts& texts) {
    // For example, with kWarningBelow, a table whose indexes group alone holds 102 gives 5256. If
    // its fields group also holds 102, the result is 5258.
    unsigned id = kNothingToReport;
    int matches = 0;
    for (const CVekStepConfigTreeElement* child : table->GetChildren()) {
        if (child->GetStatus() != texts.childCode) continue;
        unsigned childText = 0;
        switch (child->GetKind()) {
        case kNodeFields: childText = texts.childFields; break;
        case kNodeIndexes: childText = texts.childIndexes; break;
        case kNodeForeignKeys: childText = texts.childForeignKeys; break;
        default: break;
        }
        // Groups with no text for this code are not counted. Under kMapping this leaves only the
        // fields group.
        if (childText == 0) continue;
        id = childText;
        ++matches;
    }
    return matches >= 2 ? texts.several : id;
}

// The text of a kind-dependent code on a group, database or table node;
// 0: the node kind has none.
unsigned KindText(const CVekStepConfigTreeElement* element, const KindTexts& texts) {
    switch (element->GetKind()) {
    case kNodeDatabase: return texts.database;
    case kNodeTables: return texts.tables;
    case kNodeTable: return TableChildrenText(element, texts);
    case kNodeFields: return texts.fields;
    case kNodeIndexes: return texts.indexes;
    case kNodeForeignKeys: return texts.foreignKeys;
    // Field, index and foreign-key nodes get 0 here. StatusText handles field nodes before this is
    // reached.
    default: return 0;
    }
}

// A field's text for the type-mapping codes.
unsigned FieldMappingText(int code) {
    // Only codes 107, 108 and 112 to 115 have a field text; any other code gives 0.
    switch (code) {
    case 107: return 4011;
    case 108: return 4012;
    case 112: return 5264;
    case 113: return 5266;
    case 114: return 5265;
    case 115: return 5267;
    default: return 0;
    }
}

} // namespace

CVekWarning::CVekWarning(QWidget* parent) : QFrame(parent) {
    // The object name is built from the control id, giving "id502".
    setObjectName(QStringLiteral("id%1").arg(kControlId));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    m_message = quillon::LoadWindowText(kNothingToReport);
}

void CVekWarning::StatusText(const CVekStepConfigTreeElement* element, CString& message, WarningLevel& level) {
    // The defaults are set first, so every early return leaves "nothing to report" with
    // kLevelNone.
    message = quillon::LoadWindowText(kNothingToReport);
    level = kLevelNone;
    if (!element) return;
    const int code = element->GetStatus();
    for (const FixedText& fixed : kFixedTexts) {
        if (fixed.code != code) continue;
        message = fixed.id ? quillon::LoadWindowText(fixed.id) : CString(fixed.text);
        level = fixed.level;
        return;
    }

    // The ids are positional, in KindTexts member order: database, tables, fields, indexes,
    // foreignKeys, childCode, childFields, childIndexes, childForeignKeys, several.
    static const KindTexts kMapping = {5254, 5250, 5250, 0, 0, 102, 5250, 0, 0, 5258};
    static const KindTexts kWarningBelow = {5254, 5250, 5251, 5252, 5253, 102, 5255, 5256, 5257, 5258};
    static const KindTexts kErrorBelow = {5204, 5200, 5201, 5202, 5203, 2, 5205, 5206, 5207, 5208};
    const KindTexts* texts = nullptr;
    WarningLevel codeLevel = kLevelWarning;
    switch (code) {
    case 107:
    case 108:
    case 112:
    case 113:
    case 114:
    case 115: texts = &kMapping; break;
    case 102: texts = &kWarningBelow; break;
    case 2:
        texts = &kErrorBelow;
        codeLevel = kLevelError;
        break;
    // A code found neither in the fixed table nor here keeps the defaults, whatever its range.
    default: return;
    }
    unsigned id = 0;
    if (element->GetKind() == kNodeField) {
        // A field node holding 102 or 2 gets 0 here, so it shows nothing to report.
        id = texts == &kMapping ? FieldMappingText(code) : 0;
    } else {
        id = KindText(element, *texts);
    }
    // A table with no matching group returns 5209, which is not 0. It therefore shows the "nothing
    // to report" text but takes the code's level.
    if (id == 0) return; // a kind without a text for the code
    message = quillon::LoadWindowText(id);
    level = codeLevel;
}

void CVekWarning::ShowStatus(const CVekStepConfigTreeElement* element) {
    StatusText(element, m_message, m_level);
    // The message and level are stored before update(), which only schedules the repaint that
    // shows them.
    update();
}

void CVekWarning::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(parentWidget() ? parentWidget()->font() : font());
    // The fill reaches one pixel past each edge of the widget's rectangle.
    painter.fillRect(rect().adjusted(-1, -1, 1, 1), palette().color(QPalette::Base));
    QRect textRect = rect();
    // The text starts 50 pixels in, which leaves room for the 32-pixel picture drawn at (3, 3).
    textRect.setLeft(textRect.left() + 50);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     quillon::ToQString(m_message));
    // Indexed by WarningLevel: none, error, warning.
    static const unsigned kBitmaps[] = {6253, 6254, 6252};
    const QPixmap picture = quillon::LoadWindowBitmap(kBitmaps[m_level]);
    if (!picture.isNull()) painter.drawPixmap(QRect(3, 3, 32, 32), picture);
}
