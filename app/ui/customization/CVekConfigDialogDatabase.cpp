// CVekConfigDialogDatabase: the options of the whole structure, the rename
// walk and the global type mapping (see the header).
#include "CVekConfigDialogDatabase.h"

#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "CTesselCopy.h"
#include "CTesselFieldTypeMapping.h"
#include "CVekEditNameDlg.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageRules.h"
#include "MessageHook.h"
#include "ObjectNames.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// A linear search; an empty list always gives false.
bool OneOf(int value, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The engines whose destinations take bulk inserts, have a naming mode,
// close other connections before overwriting, and whose sources read in
// pages.
bool TakesBulkInsert(int dbType) {
    // These four helpers test membership in fixed lists of engine codes. Any code not listed,
    // including the 0 used when a structure is missing, gives false.
    return OneOf(dbType, {1, 3, 4, 5, 6, 7, 8, 9, 13, 18, 20, 23});
}
bool HasNamingMode(int dbType) {
    return OneOf(dbType, {1, 3, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 20, 21, 23});
}
bool ClosesConnections(int dbType) {
    return OneOf(dbType, {5, 8, 23});
}
bool ReadsInPages(int dbType) {
    return OneOf(dbType, {1, 5, 8, 10, 13, 18, 20, 23});
}

// The upper bound of the paging slider; its lower bound is 1.
constexpr int kMaxQuantMax = 10000;

// One object of the rename walk and the objects its name must differ from.
struct RenameTarget {
    // The object that gets renamed in place.
    CTLObjectInfo* object;
    // The label used in the refusal message, such as "Table".
    const char* kind;
    // The objects whose names the new name is checked against; the list may contain the object
    // itself.
    std::vector<CTLObjectInfo*> namesakes; // the others of its name space
};

// Collects raw pointers and skips null entries; the list keeps ownership of the objects.
template <typename List> std::vector<CTLObjectInfo*> Objects(const List& list) {
    std::vector<CTLObjectInfo*> objects;
    for (const auto& item : list)
        if (item) objects.push_back(item.get());
    return objects;
}

// The walk's order: each table, then its fields, indexes and foreign keys;
// the queries last; each with its name space (ObjectNames).
std::vector<RenameTarget> RenameTargets(CTLDatabaseInfo& database) {
    // Tables and queries share one name space, and all foreign keys share a database-wide one.
    // Fields and indexes clash only within their own table, because each uses its own table's
    // list.
    const std::vector<CTLObjectInfo*> relations = quillon::RelationNameSpace(database);
    const std::vector<CTLObjectInfo*> foreignKeys = quillon::ForeignKeyNameSpace(database);
    std::vector<RenameTarget> targets;
    for (const auto& table : database.Tables) {
        targets.push_back({table.get(), "Table", relations});
        const std::vector<CTLObjectInfo*> fields = Objects(table->Fields);
        for (CTLObjectInfo* field : fields)
            targets.push_back({field, "Field", fields});
        const std::vector<CTLObjectInfo*> indexes = Objects(table->Indexes);
        for (CTLObjectInfo* index : indexes)
            targets.push_back({index, "Index", indexes});
        for (CTLObjectInfo* key : Objects(table->ForeignKeys))
            targets.push_back({key, "Foreign key", foreignKeys});
    }
    for (const auto& query : database.Queries)
        targets.push_back({query.get(), "Query", relations});
    return targets;
}

} // namespace

// The page always uses kTemplateId.
CVekConfigDialogDatabase::CVekConfigDialogDatabase(QWidget* parent) : CVekConfigDialog(kTemplateId, parent) {}

CVekConfigDialogDatabase::~CVekConfigDialogDatabase() = default;

// Picks the type-mapping class from the destination engine code. Some classes also take the
// version text. Unlisted codes, including 0 for no destination, give null, and the page's type
// list then stays empty and hidden.
std::unique_ptr<CTesselFieldTypeMapping> CVekConfigDialogDatabase::CreateTypeMapping(int dbType,
                                                                                     const CString& version) {
    switch (dbType) {
    case 2:
        return std::make_unique<CTesselFieldTypeMappingAccessDAO>();
    case 8:
    case 9:
    case 20:
    case 23:
        return std::make_unique<CTesselFieldTypeMappingMSSQL>(version);
    case 1:
    case 3:
    case 4:
        return std::make_unique<CTesselFieldTypeMappingMySQL>(version);
    case 5:
    case 6:
    case 7:
        return std::make_unique<CTesselFieldTypeMappingPostgreSQL>(version);
    case 10:
    case 11:
        return std::make_unique<CTesselFieldTypeMappingFoxPro>();
    case 13:
        return std::make_unique<CTesselFieldTypeMappingSQLite>();
    case 14:
    case 15:
    case 21:
        return std::make_unique<CTesselFieldTypeMappingFirebird>();
    case 16:
    case 17:
        return std::make_unique<CTesselFieldTypeMappingOracle>();
    case 18:
    case 19:
        return std::make_unique<CTesselFieldTypeMappingDB2>();
    default:
        return nullptr;
    }
}

// A filter watches the two garbage edits so typed text is saved when focus leaves them. Both
// sliders move in steps of one. The thread maximum comes from CTesselCopy::kMaxSlots and is kept
// for later clamping.
bool CVekConfigDialogDatabase::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    for (int id : {kGarbageSymbols, kGarbageReplace})
        if (QWidget* edit = GetDlgItem(id)) edit->installEventFilter(this);
    if (auto* paging = GetDlgItemAs<QSlider>(kMaxQuant)) {
        paging->setRange(1, kMaxQuantMax);
        paging->setSingleStep(1);
        paging->setPageStep(1);
        paging->setTickPosition(QSlider::NoTicks);
    }
    m_maxThreads = CTesselCopy::kMaxSlots;
    if (auto* threads = GetDlgItemAs<QSlider>(kThreads)) {
        threads->setRange(1, m_maxThreads);
        threads->setSingleStep(1);
        threads->setPageStep(1);
        threads->setTickPosition(QSlider::NoTicks);
    }
    return result;
}

// Returns null when there is no element, when the object is not a database structure, or when its
// engine code is 0. Every handler stops on null.
CTLDatabaseInfo* CVekConfigDialogDatabase::Structure() const {
    CVekStepConfigTreeElement* element = GetElement();
    auto* structure = element ? dynamic_cast<CTLDatabaseInfo*>(element->GetObject()) : nullptr;
    return structure && structure->GetDBType() != 0 ? structure : nullptr;
}

void CVekConfigDialogDatabase::Show(int id, bool visible) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(visible);
}

void CVekConfigDialogDatabase::Enable(int id, bool enabled) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(enabled);
}

// The order matters: the base stores the three pointers first so Structure() and the trigger check
// can read them. The page's controls are then filled from the structure.
void CVekConfigDialogDatabase::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                         CTLDatabaseInfo* destination) {
    CVekConfigDialog::SetObject(element, source, destination);
    CTLDatabaseInfo* structure = Structure();
    if (!structure) return;
    // While m_filling is set, OnCommand returns at once, so the check boxes and sliders set here
    // write nothing back into the structure.
    m_filling = true;

    // This may change the structure's trigger flags even though the page is only being shown.
    ShowTriggers(structure);

    const bool quant = structure->GetQuant() != 0;
    if (auto* paging = GetDlgItemAs<QSlider>(kMaxQuant)) paging->setValue(structure->GetMaxQuant());
    // The label echoes the stored page size, because the slider has no ticks or value display of
    // its own.
    SetDlgItemText(kMaxQuantLabel, QString::number(structure->GetMaxQuant()));

    // The slider shows the stored thread count and is not offered: moving
    // it is what would write the count, so merely showing the page keeps
    // what a session loaded.
    SetDlgItemText(kThreadsMaxLabel, QString::number(m_maxThreads));
    // Clamping only affects what is shown: a stored 0 shows as 1, and a count above the maximum
    // shows as the maximum. The structure keeps its value.
    if (auto* threads = GetDlgItemAs<QSlider>(kThreads))
        threads->setValue(std::clamp(structure->GetThreadsCount(), 1, m_maxThreads));
    Show(kThreads, true);
    Enable(kThreads, false);
    for (int id : {kThreadsLabel, kThreadsMinLabel, kThreadsMaxLabel, kThreadsValueLabel}) {
        Show(id, false);
        Enable(id, false);
    }

    CheckDlgButton(kOverwriteDatabase, structure->GetOverwriteDatabase() ? 1 : 0);
    CheckDlgButton(kBulkInsert, structure->GetBulkInsert() ? 1 : 0);
    CheckDlgButton(kQuant, quant ? 1 : 0);
    SetDlgItemText(kGarbageSymbols, quillon::ToQString(structure->GetGarbageSymbols()));
    SetDlgItemText(kGarbageReplace, quillon::ToQString(structure->GetGarbageReplace()));

    // Rebuilds the mapping only when the destination's engine or version text has changed since
    // the last fill.
    FillTypeList(destination);

    // The destination's engine decides the bulk-insert box, the structure's engine decides naming
    // and connection closing, and the source's engine decides paging.
    const int destinationType = destination ? static_cast<int>(destination->GetDBType()) : 0;
    Show(kBulkInsert, TakesBulkInsert(destinationType));

    for (int id : {kLogGroup, kCreateLogs, kCreateDiff, kCreateUndiff})
        Show(id, true);
    CheckDlgButton(kCreateLogs, structure->GetCreateLogsEnabled() ? 1 : 0);
    CheckDlgButton(kCreateDiff, structure->GetCreateDiff() ? 1 : 0);
    CheckDlgButton(kCreateUndiff, structure->GetCreateUndiff() ? 1 : 0);
    // Passing false enables or disables the dependent boxes without rewriting the log flag, unless
    // logging is off. In that case the flag and both diff options are cleared.
    OnLogClick(false);

    const int structureType = static_cast<int>(structure->GetDBType());
    const bool naming = HasNamingMode(structureType);
    for (int id : {kCaseGroup, kLowerCase, kUpperCase, kSnakeCase})
        Show(id, naming);
    // Case state 1 is upper, 2 is lower and 3 is snake case; any other value leaves all three
    // unchecked.
    const int16_t caseState = structure->GetCaseState();
    CheckDlgButton(kUpperCase, caseState == 1 ? 1 : 0);
    CheckDlgButton(kLowerCase, caseState == 2 ? 1 : 0);
    CheckDlgButton(kSnakeCase, caseState == 3 ? 1 : 0);

    const bool closes = ClosesConnections(structureType);
    Show(kCloseConnections, closes);
    // Closing connections can be chosen only when the engine supports it and overwriting is on.
    Enable(kCloseConnections, closes && structure->GetOverwriteDatabase());
    CheckDlgButton(kCloseConnections, structure->GetCloseExistingConnections() ? 1 : 0);

    const int sourceType = source ? static_cast<int>(source->GetDBType()) : 0;
    m_pagingAvailable = ReadsInPages(sourceType);
    Show(kQuant, m_pagingAvailable);
    // The paging slider and its label appear only when paging is on and the source reads in pages.
    Show(kMaxQuant, quant && m_pagingAvailable);
    Show(kMaxQuantLabel, quant && m_pagingAvailable);

    m_filling = false;
    // The fill's own edit-text changes were ignored under m_filling, so the page starts out
    // unmodified.
    SetModified(false);
}

// Does nothing unless both the source and destination structures are set.
void CVekConfigDialogDatabase::ShowTriggers(CTLDatabaseInfo* structure) {
    CTLDatabaseInfo* source = GetSourceStructure();
    CTLDatabaseInfo* destination = GetDestinationStructure();
    if (!source || !destination) return;
    const bool triggers = source->GetHaveTriggers() && destination->GetHaveTriggers();
    // Two-way sync needs triggers on both sides and bidirectional support on both sides.
    const bool twoWay = triggers && source->GetHaveBidirectional() && destination->GetHaveBidirectional();
    // A side that cannot have triggers records no history: the options are
    // switched off, not only hidden, or a later run would trust an empty
    // history.
    structure->SetWithTriggers(triggers ? 1 : 0);
    structure->SetWithBidirectional(twoWay ? 1 : 0);
    if (!triggers) {
        structure->SetCleanHistoryAfterUse(0);
        structure->SetUseTriggersOnlyMaster(0);
    }
    if (!twoWay) structure->SetBidirectionalSync(0);

    for (int id : {kTriggerGroup, kTriggerSync, kTriggersOnlyMaster})
        Show(id, triggers);
    Show(kBidirectional, twoWay);
    if (!triggers) {
        for (int id : {kTriggerGroup, kTriggerSync, kBidirectional, kTriggersOnlyMaster})
            Enable(id, false);
        return;
    }
    // With triggers available, cleaning the history enables the group. Bidirectional then also
    // needs two-way support, and master-only also needs bidirectional sync to be off.
    const bool clean = structure->GetCleanHistoryAfterUse() != 0;
    Enable(kTriggerGroup, clean);
    Enable(kTriggerSync, true);
    CheckDlgButton(kBidirectional, structure->GetBidirectionalSync() ? 1 : 0);
    CheckDlgButton(kTriggerSync, clean ? 1 : 0);
    CheckDlgButton(kTriggersOnlyMaster, structure->GetUseTriggersOnlyMaster() ? 1 : 0);
    Enable(kBidirectional, clean && twoWay);
    Enable(kTriggersOnlyMaster, clean && !structure->GetBidirectionalSync());
}

void CVekConfigDialogDatabase::FillTypeList(CTLDatabaseInfo* destination) {
    const int dbType = destination ? static_cast<int>(destination->GetDBType()) : 0;
    const CString version = destination ? destination->GetVersion() : CString();
    // A table's rows follow the version text it was made with (a 2000
    // server has no (MAX) types), so another server of the same engine
    // gets a new table too.
    if (!m_mapping || m_mappingDbType != dbType || m_mappingVersion.Compare(version) != 0) {
        m_mapping = CreateTypeMapping(dbType, version);
        m_mappingDbType = dbType;
        m_mappingVersion = version;
    }
    auto* from = GetDlgItemAs<QComboBox>(kMapFrom);
    auto* to = GetDlgItemAs<QComboBox>(kMapTo);
    if (!from || !to) return;
    from->clear();
    to->clear();
    // The target list stays disabled and empty until a source type is picked.
    to->setEnabled(false);
    QStringList names;
    if (m_mapping)
        for (const CString& name : m_mapping->GetCompleteMap())
            names << quillon::ToQString(name);
    // Sorting must come before unique, which removes only adjacent duplicates. For example, [INT,
    // TEXT, INT] sorts to [INT, INT, TEXT] and then becomes [INT, TEXT].
    std::sort(names.begin(), names.end());
    // A type standing in two groups of a table is still one choice.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    from->addItems(names);
    // With no current entry, picking any entry, even the first, is a selection change.
    from->setCurrentIndex(-1);
    // An empty list, such as when no mapping exists, hides the whole mapping group.
    for (int id : {kMapFrom, kMapTo, kMapGroup, kMapFromLabel, kMapToLabel})
        Show(id, !names.isEmpty());
}

// This never refuses leaving the page; any pending typed text is written first.
bool CVekConfigDialogDatabase::SaveIfModified(bool) {
    if (IsModified()) Apply();
    return true;
}

// Only the two garbage texts are written here. Check boxes, sliders and mappings write to the
// structure as soon as they change, in OnCommand.
void CVekConfigDialogDatabase::Apply() {
    CTLDatabaseInfo* structure = Structure();
    if (!structure) return;
    structure->SetGarbageSymbols(quillon::FromQString(GetDlgItemText(kGarbageSymbols)));
    structure->SetGarbageReplace(quillon::FromQString(GetDlgItemText(kGarbageReplace)));
    SetModified(false);
    RefreshTree();
}

// Enter writes the typed texts before the base handles the key.
bool CVekConfigDialogDatabase::PreTranslateMessage(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) SaveIfModified(true);
    return CVekConfigDialog::PreTranslateMessage(event);
}

bool CVekConfigDialogDatabase::eventFilter(QObject* watched, QEvent* event) {
    // Leaving an edit writes it before whatever took the focus acts (a
    // click on "Replace all" uses the symbols just typed).
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        SaveIfModified(true);
    // The event is never consumed, so the edit still receives its focus-out.
    return CVekConfigDialog::eventFilter(watched, event);
}

// Checks m_filling first so that filling controls writes nothing. Ids not listed go to the base,
// which swallows Cancel. Listed ids are swallowed even when there is no structure.
bool CVekConfigDialogDatabase::OnCommand(int id, int code) {
    if (m_filling) return true;
    CTLDatabaseInfo* structure = Structure();
    const bool known = OneOf(id, {kOverwriteDatabase,
                                  kLowerCase,
                                  kGarbageSymbols,
                                  kGarbageReplace,
                                  kReplaceAll,
                                  kUpperCase,
                                  kCreateDiff,
                                  kCreateLogs,
                                  kCreateUndiff,
                                  kBulkInsert,
                                  kMapFrom,
                                  kMapTo,
                                  kQuant,
                                  kThreads,
                                  kMaxQuant,
                                  kCloseConnections,
                                  kSnakeCase,
                                  kTriggersOnlyMaster,
                                  kBidirectional,
                                  kTriggerSync});
    if (!known) return CVekConfigDialog::OnCommand(id, code);
    if (!structure) return true;
    // This is read for every id but only means something for check boxes.
    const bool checked = IsDlgButtonChecked(id) == 1;
    switch (id) {
    case kGarbageSymbols:
    case kGarbageReplace:
        // Edits only mark the page as modified; their text reaches the structure through Apply.
        if (code == EN_CHANGE) SetModified(true);
        break;
    case kOverwriteDatabase:
        structure->SetOverwriteDatabase(checked ? 1 : 0);
        // On engines that close connections, turning overwriting off also unchecks
        // close-connections and clears its flag.
        if (ClosesConnections(structure->GetDBType())) {
            Enable(kCloseConnections, checked);
            if (!checked) {
                CheckDlgButton(kCloseConnections, 0);
                structure->SetCloseExistingConnections(0);
            }
        }
        RefreshTree();
        break;
    case kCloseConnections:
        structure->SetCloseExistingConnections(checked ? 1 : 0);
        break;
    case kBulkInsert:
        structure->SetBulkInsert(checked ? 1 : 0);
        RefreshTree();
        break;
    case kQuant:
        structure->SetQuant(checked ? 1 : 0);
        // Showing or hiding the slider follows the box directly, because the box itself is visible
        // only when the source reads in pages.
        Show(kMaxQuant, checked);
        Show(kMaxQuantLabel, checked);
        RefreshTree();
        break;
    case kMaxQuant:
        if (auto* paging = GetDlgItemAs<QSlider>(kMaxQuant)) {
            // The label echoes the slider, and the stored page size follows every move.
            SetDlgItemText(kMaxQuantLabel, QString::number(paging->value()));
            structure->SetMaxQuant(paging->value());
        }
        break;
    case kThreads:
        OnThreadsMoved();
        break;
    case kCreateLogs:
        OnLogClick(true);
        break;
    case kCreateDiff:
        structure->SetCreateDiff(checked ? 1 : 0);
        break;
    case kCreateUndiff:
        structure->SetCreateUndiff(checked ? 1 : 0);
        break;
    case kLowerCase:
    case kUpperCase:
    case kSnakeCase: {
        // The three boxes act like radio buttons, except that unchecking one leaves none checked
        // and gives mode 0. For example, checking snake case unchecks the others and gives mode 3.
        for (int other : {kLowerCase, kUpperCase, kSnakeCase})
            if (other != id && checked) CheckDlgButton(other, 0);
        const int16_t mode = !checked ? 0 : id == kLowerCase ? 2 : id == kUpperCase ? 1 : 3;
        ApplyCaseState(mode);
        RefreshTree();
        break;
    }
    case kTriggerSync:
        // Turning sync off clears bidirectional and master-only, both on screen and in the
        // structure.
        Enable(kBidirectional, checked && structure->GetWithBidirectional());
        Enable(kTriggersOnlyMaster, checked);
        if (!checked) {
            CheckDlgButton(kBidirectional, 0);
            CheckDlgButton(kTriggersOnlyMaster, 0);
            structure->SetBidirectionalSync(0);
            structure->SetUseTriggersOnlyMaster(0);
        }
        structure->SetCleanHistoryAfterUse(checked ? 1 : 0);
        break;
    case kBidirectional:
        structure->SetBidirectionalSync(checked ? 1 : 0);
        // Bidirectional sync and master-only triggers exclude each other: checking bidirectional
        // unchecks and disables master-only.
        if (checked) {
            CheckDlgButton(kTriggersOnlyMaster, 0);
            structure->SetUseTriggersOnlyMaster(0);
        }
        Enable(kTriggersOnlyMaster, !checked);
        break;
    case kTriggersOnlyMaster:
        structure->SetUseTriggersOnlyMaster(checked ? 1 : 0);
        break;
    case kReplaceAll:
        // Only a click runs the walk; other notifications from the button are ignored.
        if (code == BN_CLICKED) ReplaceAll();
        break;
    case kMapFrom:
        if (code == CBN_SELCHANGE) OnMapFromChosen();
        break;
    case kMapTo:
        if (code == CBN_SELCHANGE) OnMapToChosen();
        break;
    }
    return true;
}

// With fromUser true, the box's state is written to the structure. During filling, only the off
// state is written. Turning logging off clears both diff options on screen and in the structure.
void CVekConfigDialogDatabase::OnLogClick(bool fromUser) {
    CTLDatabaseInfo* structure = Structure();
    if (!structure) return;
    const bool on = IsDlgButtonChecked(kCreateLogs) == 1;
    if (fromUser || !on) structure->SetCreateLogsEnabled(on ? 1 : 0);
    Enable(kLogGroup, true);
    Enable(kCreateDiff, on);
    Enable(kCreateUndiff, on);
    if (!on) {
        CheckDlgButton(kCreateDiff, 0);
        CheckDlgButton(kCreateUndiff, 0);
        structure->SetCreateDiff(0);
        structure->SetCreateUndiff(0);
    }
}

// The position is capped at m_maxThreads. More than one thread turns paging off and disables it.
// Going back to one thread re-enables the paging box only when the source reads in pages.
void CVekConfigDialogDatabase::OnThreadsMoved() {
    CTLDatabaseInfo* structure = Structure();
    auto* threads = GetDlgItemAs<QSlider>(kThreads);
    if (!structure || !threads) return;
    const int position = std::min(threads->value(), m_maxThreads);
    SetDlgItemText(kThreadsValueLabel, QString::number(position));
    structure->SetThreadsCount(position);
    if (position > 1) {
        // Parallel threads and paged reads exclude each other.
        CheckDlgButton(kQuant, 0);
        structure->SetQuant(0);
        Enable(kQuant, false);
        Show(kMaxQuant, false);
        Show(kMaxQuantLabel, false);
    } else if (m_pagingAvailable) {
        Enable(kQuant, true);
    }
}

// Writes the same state to the structure and to every table, field, index, foreign key and query
// in it.
void CVekConfigDialogDatabase::ApplyCaseState(int16_t state) {
    CTLDatabaseInfo* structure = Structure();
    if (!structure) return;
    structure->SetCaseState(state);
    for (const auto& table : structure->Tables) {
        table->SetLowerCase(state);
        for (const auto& field : table->Fields)
            field->SetLowerCase(state);
        for (const auto& index : table->Indexes)
            index->SetLowerCase(state);
        for (const auto& key : table->ForeignKeys)
            key->SetLowerCase(state);
    }
    for (const auto& query : structure->Queries)
        query->SetLowerCase(state);
}

// Lists the target types offered for the chosen source type. An empty list shows a message and
// leaves the target list empty and disabled.
void CVekConfigDialogDatabase::OnMapFromChosen() {
    auto* from = GetDlgItemAs<QComboBox>(kMapFrom);
    auto* to = GetDlgItemAs<QComboBox>(kMapTo);
    if (!from || !to || !m_mapping) return;
    to->setEnabled(false);
    to->clear();
    QStringList names;
    for (const char16_t* name : m_mapping->LoadSafeMap(quillon::FromQString(from->currentText())))
        names << quillon::ToQString(CString(name));
    if (names.isEmpty()) {
        tl::MessageBox(static_cast<QWidget*>(this), CString(u"No mapping options for the selected type"),
                       quillon::ProgramCaptionText(), tl::MB_OK);
        return;
    }
    to->addItems(names);
    to->setCurrentIndex(-1);
    to->setEnabled(true);
}

// Retypes every field, across all tables, whose SQL type equals the source type ignoring case.
// Nothing happens until a target entry is selected.
void CVekConfigDialogDatabase::OnMapToChosen() {
    CTLDatabaseInfo* structure = Structure();
    auto* from = GetDlgItemAs<QComboBox>(kMapFrom);
    auto* to = GetDlgItemAs<QComboBox>(kMapTo);
    if (!structure || !from || !to || !m_mapping || to->currentIndex() < 0) return;
    const CString fromType = quillon::FromQString(from->currentText());
    const CString toType = quillon::FromQString(to->currentText());
    for (const auto& table : structure->Tables) {
        for (const auto& field : table->Fields) {
            if (!field || field->GetSQLType().CompareNoCase(fromType) != 0) continue;
            // The order matters: the mapping takes the field's original info, then creates the new
            // type, and only then are the SQL values copied into the mapped values.
            m_mapping->SetOriginalFieldInfo(field.get());
            m_mapping->CreateType(field->GetID(), toType);
            config_pages::FollowSqlValues(*field);
            // For engine code 1, mapping DOUBLE to DECIMAL overrides the copied values with a
            // mapped length of 10 and a scale of 4.
            if (structure->GetDBType() == 1 && fromType.CompareNoCase(u"DOUBLE") == 0 &&
                toType.CompareNoCase(u"DECIMAL") == 0) {
                field->SetLengthMapped(10);
                field->SetScaleMapped(4);
            }
            m_mapping->GetErrors();
        }
    }
    RefreshTree();
}

// Each character of the symbols is replaced on its own by the whole replacement text. With symbols
// "-." and replacement "_", "order-items.v2" becomes "order_items_v2". Names without any of the
// symbols are skipped, and empty symbols do nothing.
void CVekConfigDialogDatabase::ReplaceAll() {
    CTLDatabaseInfo* structure = Structure();
    if (!structure) return;
    const CString symbols = structure->GetGarbageSymbols();
    const CString replacement = structure->GetGarbageReplace();
    if (symbols.IsEmpty()) return;
    bool applyAll = false;
    QStringList refused;
    for (const RenameTarget& target : RenameTargets(*structure)) {
        const CString name = target.object->GetName();
        if (name.FindOneOf(symbols) < 0) continue;
        CString proposal = name;
        for (int i = 0; i < symbols.GetLength(); ++i)
            proposal.Replace(CString(std::u16string(1, symbols.GetAt(i))), replacement);
        CString result = proposal;
        if (!applyAll) {
            CVekEditNameDlg prompt(this);
            prompt.SetNames(name, proposal);
            // m_prompt, when set, answers in place of the modal dialog. A declined prompt skips
            // only this object.
            const bool confirmed = m_prompt ? m_prompt(prompt) : prompt.DoModal() == IDOK;
            if (!confirmed) continue;
            result = prompt.GetName();
            // Once apply-all is chosen, the remaining objects take their proposals without being
            // asked.
            applyAll = prompt.GetApplyAll() != 0;
        }
        // An empty name or the name of another object of its name space
        // would break the run at the server: the object keeps its name.
        const QString key = quillon::NameKey(result);
        // Refusals are collected and reported together in one message after the walk.
        QString why;
        if (key.isEmpty())
            why = QStringLiteral("the new name is empty");
        else if (quillon::FindNamesake(key, target.object, target.namesakes))
            why = QStringLiteral("'%1' is the name of another object").arg(key);
        if (!why.isEmpty()) {
            refused << QStringLiteral("%1 '%2' was not renamed: %3.")
                           .arg(QLatin1String(target.kind), quillon::ToQString(name), why);
            continue;
        }
        // The rename happens at once, and the name-space lists hold pointers, so later objects are
        // checked against names already changed.
        target.object->SetName(result);
    }
    // The tree is refreshed before any refusal message is shown.
    RefreshTree();
    if (!refused.isEmpty())
        tl::MessageBox(static_cast<QWidget*>(this), quillon::FromQString(refused.join(QLatin1Char('\n'))),
                       quillon::ProgramCaptionText(), tl::MB_OK | tl::MB_ICONWARNING);
}
