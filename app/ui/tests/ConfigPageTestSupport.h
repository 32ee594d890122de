// Helpers of the option-page tests: a stand-in for the customization step
// (the page's parent, counting the tree refreshes it is asked for and
// giving the destination connection settings), small structures built with
// the class factory, the tree nodes a page is shown for, typing into a name
// box and a catcher of message boxes.
#pragma once

#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CVekDialog.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "MessageHook.h"
#include "QtText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

namespace quillon::testing {

// Connection settings whose file-writing answer the test chooses.
class WriterConnection : public CTLAccessDatabaseConnectionInfo {
public:
    int fileWriter = 0;
    int IsFileWriter() const override { return fileWriter; }
};

class PageHost : public QWidget, public ConfigPageHost {
public:
    PageHost() { resize(330, 380); }
    // Shows the page in the host, the host as large as the page, so its
    // controls are clicked as a person clicks them.
    void ShowPage(QWidget& page) {
        resize(size().expandedTo(page.size()));
        page.move(0, 0);
        page.show();
        show();
    }
    void RefreshTree() override { ++refreshes; }
    void SelectElement(CVekStepConfigTreeElement*) override {}
    CTLDatabaseConnectionInfo* GetDestinationConnection() override { return &connection; }

    int refreshes = 0;
    WriterConnection connection;
};

struct TableShape {
    const char16_t* name;
    int indexes = 0;
    int foreignKeys = 0;
    std::vector<std::pair<const char16_t*, const char16_t*>> fields = {}; // name, SQL type
};

inline std::unique_ptr<CTLDatabaseInfo> MakeDatabase(DBTypes type,
                                                     const std::vector<TableShape>& tables = {}) {
    std::unique_ptr<CTLDatabaseInfo> database(g_ClassFactory.CreateDatabaseInfo(type));
    for (const TableShape& shape : tables) {
        std::unique_ptr<CTLTableInfo> table(g_ClassFactory.CreateTableInfo(type));
        table->SetSrcName(shape.name);
        table->SetName(shape.name);
        for (const auto& [name, sqlType] : shape.fields) {
            std::unique_ptr<CTLFieldInfo> field(g_ClassFactory.CreateFieldInfo(type));
            field->SetSrcName(name);
            field->SetName(name);
            field->SetSQLType(sqlType);
            table->AddField(std::move(field));
        }
        for (int i = 0; i < shape.indexes; ++i) {
            std::unique_ptr<CTLIndexInfo> index(g_ClassFactory.CreateIndexInfo(type));
            index->SetName(CString(u"ix") + CString(shape.name) + CString(std::u16string(1, u'0' + i)));
            table->AddIndex(std::move(index));
        }
        for (int i = 0; i < shape.foreignKeys; ++i) {
            std::unique_ptr<CTLForeignKeyInfo> key(g_ClassFactory.CreateForeignKeyInfo(type));
            key->SetName(CString(u"fk") + CString(shape.name) + CString(std::u16string(1, u'0' + i)));
            table->AddForeignKey(std::move(key));
        }
        database->AddTable(std::move(table));
    }
    return database;
}

// The nodes of a structure as the step builds them: the database node, the
// tables group, one node per table. The root owns them.
struct Nodes {
    std::unique_ptr<CVekStepConfigTreeElement> root = std::make_unique<CVekStepConfigTreeElement>();
    CVekStepConfigTreeElement* database = nullptr;
    CVekStepConfigTreeElement* tables = nullptr;
    std::vector<CVekStepConfigTreeElement*> table;
};

inline Nodes MakeNodes(CTLDatabaseInfo& database) {
    Nodes nodes;
    nodes.database = nodes.root->AddChild(kNodeDatabase, &database);
    nodes.tables = nodes.database->AddChild(kNodeTables, nullptr);
    for (const auto& table : database.Tables)
        nodes.table.push_back(nodes.tables->AddChild(kNodeTable, table.get()));
    return nodes;
}

// Whether the page's control is shown (not hidden by the page) or enabled;
// false for a missing control.
inline bool Shown(const QWidget& page, int id) {
    QWidget* w = CVekDialog::FindByIdPath(&page, {id});
    return w && !w->isHidden();
}
inline bool Enabled(const QWidget& page, int id) {
    QWidget* w = CVekDialog::FindByIdPath(&page, {id});
    return w && w->isEnabled();
}

// Types the text into the editable combo box in place of its text, as a
// person does; an empty text is a letter typed and taken back, which leaves
// an edited empty box.
inline void TypeInto(QComboBox* box, const QString& text) {
    box->lineEdit()->clear();
    if (text.isEmpty()) {
        QTest::keyClicks(box->lineEdit(), "x");
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    } else {
        QTest::keyClicks(box->lineEdit(), text);
    }
}

// Catches the message boxes shown while it lives and answers OK.
class MessageCatcher {
public:
    MessageCatcher() {
        m_previous = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            texts.push_back(quillon::ToQString(text).toStdString());
            return tl::IDOK;
        });
    }
    ~MessageCatcher() { tl::SetMessageHook(m_previous); }
    std::vector<std::string> texts;

private:
    tl::MessageHookFunction m_previous;
};

} // namespace quillon::testing
