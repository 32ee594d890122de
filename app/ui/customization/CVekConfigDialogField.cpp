// CVekConfigDialogField: one field's name, type, length and scale (see the
// header).
#include "CVekConfigDialogField.h"

#include "CSeparatorComboBox.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLIndexInfo.h"
#include "CTLTableInfo.h"
#include "CTLVariant.h"
#include "CTesselFieldTypeMapping.h"
#include "CVekAppState.h"
#include "CVekConfigDialogDatabase.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "ConfigPageRules.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// Message texts of the page (string ids).
constexpr unsigned kNameTaken = 4150;
constexpr unsigned kNameEmpty = 4156;
constexpr unsigned kLengthNotAboveScale = 4157;
constexpr unsigned kLengthZero = 4158;
constexpr unsigned kNoIndexForType = 4159;
constexpr unsigned kLengthTooLong = 4162;

// Index states the type check writes (their meaning is the model's).
constexpr int kIndexStateDropped = 2;
constexpr int kIndexStateChanged = 3;

// A type row whose default, minimum and maximum lengths are equal allows only one length. For
// example, 8/8/8 gives true and 10/1/255 gives false. Fill and OnTypeChosen disable the length box
// for such a type.
bool FixedLength(const _FIELDTYPESMAP& row) {
    return row.DefaultLength == row.MinLength && row.MinLength == row.MaxLength;
}

// The entry of the box that is the type: the same name first, else the
// first that begins with it (a type shown with its size); -1 for none.
int FindType(const QComboBox& box, const QString& type) {
    // An empty type matches nothing here; the prefix loop would otherwise return the first entry,
    // because every text starts with an empty string.
    if (type.isEmpty()) return -1;
    // An exact match, ignoring case, wins over a prefix match. With the entries "VARCHAR(255)" and
    // "VARCHAR", the type "varchar" picks "VARCHAR". With only "VARCHAR(255)" in the list, the
    // loop picks that entry.
    const int same = box.findText(type, Qt::MatchFixedString);
    if (same >= 0) return same;
    for (int i = 0; i < box.count(); ++i)
        if (box.itemText(i).startsWith(type, Qt::CaseInsensitive)) return i;
    return -1;
}

} // namespace

CVekConfigDialogField::CVekConfigDialogField(QWidget* parent) : CVekConfigDialog(kTemplateId, parent) {}

CVekConfigDialogField::~CVekConfigDialogField() = default;

QWidget* CVekConfigDialogField::CreateControl(const quillon::DialogControl& control) {
    // The new-type box is a CSeparatorComboBox so that ShowTypeList can draw lines between groups
    // of types; every other control is built by the base class.
    if (control.id == kNewType) return new CSeparatorComboBox;
    return CVekConfigDialog::CreateControl(control);
}

bool CVekConfigDialogField::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    // The filters on the name box, its line edit, and the length and scale edits feed eventFilter,
    // which turns focus loss into deferred saves.
    if (auto* name = GetDlgItemAs<QComboBox>(kName)) {
        name->installEventFilter(this);
        if (name->lineEdit()) name->lineEdit()->installEventFilter(this);
    }
    for (int id : {kLength, kScale}) {
        if (auto* edit = GetDlgItemAs<QLineEdit>(id)) {
            // Only up to nine digits are accepted, so toInt never sees a sign or a letter. Empty
            // text is still allowed, and callers treat it as no value.
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edit));
            edit->installEventFilter(this);
        }
    }
    return result;
}

CTLFieldInfo* CVekConfigDialogField::Field() const {
    CVekStepConfigTreeElement* element = GetElement();
    return element ? dynamic_cast<CTLFieldInfo*>(element->GetObject()) : nullptr;
}

void CVekConfigDialogField::Show(int id, bool visible) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(visible);
}

void CVekConfigDialogField::Enable(int id, bool enabled) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(enabled);
}

// The setting lives in the program state when the host provides one; otherwise it lives in the
// page's own flag. SetSafeTypes writes both, so the two agree whichever one is read later.
bool CVekConfigDialogField::SafeTypes() const {
    ConfigPageHost* host = ConfigPageHost::Of(parentWidget());
    CVekAppState* state = host ? host->GetProgramState() : nullptr;
    return state ? state->ShowSafeTypes != 0 : m_safeTypesLocal;
}

void CVekConfigDialogField::SetSafeTypes(bool on) {
    ConfigPageHost* host = ConfigPageHost::Of(parentWidget());
    if (CVekAppState* state = host ? host->GetProgramState() : nullptr) state->ShowSafeTypes = on ? 1 : 0;
    m_safeTypesLocal = on;
}

int CVekConfigDialogField::Message(unsigned stringId, unsigned style) {
    // The flag stays set while the box is open, so focus loss caused by the message neither queues
    // a save in eventFilter nor starts CommitLength again.
    m_messageOpen = true;
    const int answer = tl::MessageBox(static_cast<QWidget*>(this), quillon::LoadWindowText(stringId),
                                      quillon::ProgramCaptionText(), style);
    m_messageOpen = false;
    return answer;
}

void CVekConfigDialogField::ChooseTypeTable(CTLDatabaseInfo* destination) {
    const int dbType = static_cast<int>(destination->GetDBType());
    const CString version = destination->GetVersion();
    // The type table is rebuilt only when the engine type or the version text changes, or when
    // none exists yet. A null result from CreateTypeMapping is therefore retried on every call.
    if (!m_mapping || m_mappingDbType != dbType || m_mappingVersion.Compare(version) != 0) {
        m_mapping = CVekConfigDialogDatabase::CreateTypeMapping(dbType, version);
        m_mappingDbType = dbType;
        m_mappingVersion = version;
    }
}

void CVekConfigDialogField::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                      CTLDatabaseInfo* destination) {
    // A length still being typed belongs to the field shown before: it is
    // committed first, and a refused one keeps that field on the page.
    if (m_previous && m_lengthEdited) {
        auto* previousField = dynamic_cast<CTLFieldInfo*>(m_previous->GetObject());
        // If the previous field's length is refused and another element was requested, the
        // previous field is shown again and the host is asked to select it back, so the new
        // element is never shown. If the same element is requested, the code falls through and
        // refills it.
        if (previousField && !CommitLength(previousField)) {
            if (element != m_previous) {
                CVekStepConfigTreeElement* previous = m_previous;
                // The stored source and destination are used, because this call's arguments belong
                // to the refused element.
                CVekConfigDialog::SetObject(previous, m_previousSource, m_previousDestination);
                Fill();
                if (ConfigPageHost* host = Host()) host->SelectElement(previous);
                return;
            }
        }
    }
    auto* field = element ? dynamic_cast<CTLFieldInfo*>(element->GetObject()) : nullptr;
    // When the element is not a usable field, its table is missing or of type 0, or there is no
    // destination, the page is left as it was, without the base SetObject.
    if (!field || field->GetDBType() == 0 || !field->GetTable() || field->GetTable()->GetDBType() == 0 ||
        !destination)
        return;
    CVekConfigDialog::SetObject(element, source, destination);
    // Pending flags from the old field are cleared, so a SavePending already queued for it does
    // nothing to the new field.
    m_pendingName = false;
    m_pendingLength = false;
    // These are kept for the re-show that follows a refused length commit.
    m_previousSource = source;
    m_previousDestination = destination;
    Fill();
}

void CVekConfigDialogField::Fill() {
    CTLFieldInfo* field = Field();
    CTLDatabaseInfo* destination = GetDestinationStructure();
    if (!field || !destination) return;
    // While the page fills, OnCommand ignores the notifications that the page's own changes to the
    // boxes raise.
    m_filling = true;
    m_lengthEdited = false;
    ChooseTypeTable(destination);

    if (auto* name = GetDlgItemAs<QComboBox>(kName)) {
        // The name box offers the field names of every destination table whose name matches the
        // field's table name, ignoring letter case.
        QStringList names;
        const CString tableName = field->GetTable()->GetName();
        for (const auto& table : destination->Tables) {
            if (table->GetName().CompareNoCase(tableName) != 0) continue;
            for (const auto& other : table->Fields)
                names << quillon::ToQString(other->GetName());
        }
        config_pages::SetSortedNames(*name, names);
    }
    auto* types = GetDlgItemAs<CSeparatorComboBox>(kNewType);
    if (types) types->clear();
    ShowTexts(field);
    CheckDlgButton(kSafeTypes, SafeTypes() ? 1 : 0);
    ShowNameStatus();

    // ShowTypeList fills the list as part of this call. The box is disabled when there is no type
    // table or when the list comes back empty.
    Enable(kNewType, m_mapping && ShowTypeList(field));
    const CString mapped = field->GetTypeMapped();
    const int entry = types && !mapped.IsEmpty() ? FindType(*types, quillon::ToQString(mapped)) : -1;
    SetDlgItemText(kLength, QString::number(field->GetLengthMapped()));
    SetDlgItemText(kScale, QString::number(field->GetScaleMapped()));
    // If the mapped type is in the list, it is selected and CreateType is run again for this
    // field. Only when CreateType succeeds are the field's SQL values brought in line and the tree
    // refreshed.
    if (entry >= 0) {
        types->setCurrentIndex(entry);
        m_mapping->SetOriginalFieldInfo(field);
        if (m_mapping->CreateType(field->GetID(), mapped)) FollowMapped(field);
    }
    const _FIELDTYPESMAP* row = m_mapping && !mapped.IsEmpty() ? m_mapping->GetTypeFromMap(mapped) : nullptr;
    // The length box is shown only for a field with a mapped type whose row is unknown or has a
    // default length other than -1. A row whose default length is -1 hides the length and scale
    // boxes.
    const bool length = !mapped.IsEmpty() && (!row || row->DefaultLength != -1);
    m_hasScale = field->HaveScale() != 0;
    Show(kLengthLabel, length);
    Show(kLength, length);
    Show(kScaleLabel, length && m_hasScale);
    Show(kScale, length && m_hasScale);
    // With no row the length stays editable; only a fixed-length row disables it.
    Enable(kLength, !(row && FixedLength(*row)));

    // The scale on display becomes the value that OnScaleChanged restores after a refused scale.
    KeepScale();
    // The element is remembered so that SetObject can commit a length still being typed before it
    // moves to another field.
    m_previous = GetElement();
    m_filling = false;
}

void CVekConfigDialogField::KeepScale() {
    if (CTLFieldInfo* field = Field()) m_scaleKept = field->GetScaleMapped();
}

bool CVekConfigDialogField::ShowTypeList(CTLFieldInfo* field) {
    auto* types = GetDlgItemAs<CSeparatorComboBox>(kNewType);
    if (!types || !m_mapping) return false;
    const CTesselFieldTypeMapping::TypeList list =
        SafeTypes() ? m_mapping->LoadSafeMap(field) : m_mapping->LoadMap(field);
    if (list.empty()) return false;
    // The caller's filling state is saved and restored rather than cleared, because Fill calls
    // this while it is already filling.
    const bool filling = m_filling;
    m_filling = true;
    types->clear();
    types->ResetSeparators();
    for (const char16_t* name : list) {
        // A separator entry draws a line under the last type added. A separator at the very start
        // of the list is dropped.
        if (CString(name).Compare(kTypeSeparator) == 0) {
            // A line under the type inserted just before.
            if (types->count() > 0) types->AddSeparator(types->count() - 1);
            continue;
        }
        types->addItem(quillon::ToQString(CString(name)));
    }
    // No entry is left selected; Fill selects the mapped type afterwards.
    types->setCurrentIndex(-1);
    m_filling = filling;
    // This is false when the list held only separators.
    return types->count() > 0;
}

void CVekConfigDialogField::ShowTexts(CTLFieldInfo* field) {
    const bool filling = m_filling;
    m_filling = true;
    // The name box is overwritten only when nothing has been typed, so an unsaved name survives a
    // refill.
    if (!IsModified())
        if (auto* name = GetDlgItemAs<QComboBox>(kName))
            name->setEditText(quillon::ToQString(field->GetName()));
    // The type box shows the mapped type when there is one; otherwise it shows the field's SQL
    // type.
    SetDlgItemText(kType,
                   quillon::ToQString(field->GetTypeMapped().IsEmpty() ? field->GetSQLTypeString()
                                                                       : field->GetTypeMappedString()));
    CTLVariant* value = field->HaveDefault() ? field->GetDefault() : nullptr;
    // A field without a default, or whose default is null, shows an empty default box.
    const char16_t* text = value && !value->IsNull() ? value->GetWideText() : nullptr;
    SetDlgItemText(kDefault, text ? quillon::ToQString(CString(text)) : QString());
    SetDlgItemText(kSourceName, quillon::ToQString(field->GetSrcName()));
    SetDlgItemText(kSourceType, quillon::ToQString(field->GetSrcTypeString()));
    Show(kAutoIncrement, field->GetAutoIncrement() != 0);
    m_filling = filling;
}

void CVekConfigDialogField::FollowMapped(CTLFieldInfo* field) {
    config_pages::FollowSqlValues(*field);
    // The field's name is shown again after its SQL values follow the mapping, unless the user has
    // a name edit in progress.
    if (!IsModified()) {
        const bool filling = m_filling;
        m_filling = true;
        if (auto* name = GetDlgItemAs<QComboBox>(kName))
            name->setEditText(quillon::ToQString(field->GetName()));
        m_filling = filling;
    }
    RefreshTree();
}

bool CVekConfigDialogField::OnCommand(int id, int code) {
    switch (id) {
    case kName:
        // Notifications raised while the page fills are ignored; typing marks the name as changed
        // and updates the status line as each key is pressed.
        if (m_filling) return true;
        if (code == CBN_EDITCHANGE) {
            SetModified(true);
            ShowNameStatus();
        } else if (code == CBN_SELCHANGE) {
            // A name picked from the list is a finished choice.
            SetModified(true);
            SaveIfModified(true);
        }
        return true;
    case kNewType:
        // Only a selection made outside filling applies a type; the page's own changes to the box
        // are not treated as choices.
        if (!m_filling && code == CBN_SELCHANGE)
            if (auto* types = GetDlgItemAs<QComboBox>(kNewType)) OnTypeChosen(types->currentText());
        return true;
    case kLength:
        if (!m_filling && code == EN_CHANGE) OnLengthChanged();
        return true;
    case kScale:
        if (!m_filling && code == EN_CHANGE) OnScaleChanged();
        return true;
    case kSafeTypes:
        if (code == BN_CLICKED) OnSafeTypesClicked();
        return true;
    default:
        return CVekConfigDialog::OnCommand(id, code);
    }
}

void CVekConfigDialogField::OnTypeChosen(const QString& type) {
    CTLFieldInfo* field = Field();
    // Nothing changes when CreateType refuses the type or the type has no row in the table.
    if (type.isEmpty() || !field || !m_mapping) return;
    m_mapping->SetOriginalFieldInfo(field);
    if (!m_mapping->CreateType(field->GetID(), quillon::FromQString(type))) return;
    const _FIELDTYPESMAP* row = m_mapping->GetTypeFromMap(quillon::FromQString(type));
    if (!row) return;
    // The index check may reject the type after asking the user. It then restores the previous
    // type itself, and this call stops.
    if (m_indexCheck && !CheckIndexes(field, *row)) return;

    // Filling is set so that writing the length and scale boxes does not fire OnLengthChanged or
    // OnScaleChanged.
    m_filling = true;
    m_lengthEdited = false;
    const QString scale =
        field->HaveLength() && field->HaveScale() ? QString::number(field->GetScaleMapped()) : QString();
    // The field's mapped length is kept when it is at least 1; otherwise the row's default is
    // used. For example, a mapped length of 0 with a default of 50 shows and writes 50.
    const int length = field->GetLengthMapped() >= 1 ? field->GetLengthMapped() : row->DefaultLength;
    Enable(kLength, true);
    if (row->DefaultLength == -1) {
        Show(kLengthLabel, false);
        Show(kLength, false);
        m_mapping->GetErrors();
    } else {
        Show(kLengthLabel, true);
        Show(kLength, true);
        Enable(kLength, !FixedLength(*row));
        SetDlgItemText(kLength, QString::number(length));
        SetDlgItemText(kScale, scale);
        m_mapping->UpdateLength(quillon::FromQString(QString::number(length)));
    }
    m_hasScale = field->HaveScale() != 0;
    Show(kScaleLabel, m_hasScale);
    Show(kScale, m_hasScale);
    if (m_hasScale)
        m_mapping->UpdateScale(quillon::FromQString(scale));
    else
        m_mapping->GetErrors();
    // Filling is cleared before FollowMapped and ShowTexts, which save and restore the flag
    // themselves.
    m_filling = false;
    FollowMapped(field);
    ShowTexts(field);
    KeepScale();
}

bool CVekConfigDialogField::CheckIndexes(CTLFieldInfo* field, const _FIELDTYPESMAP& row) {
    // Only indexes that contain the field are visited. For a type that cannot be indexed,
    // unselected indexes are marked changed and switched off, and the first selected index stops
    // the walk so the user can be asked. For a type that can be indexed, the first unselected
    // index is selected again, switched on, and the method returns at once, leaving later indexes
    // unvisited.
    CTLTableInfo* table = field->GetTable();
    if (!table) return true;
    CTLIndexInfo* asked = nullptr;
    for (const auto& index : table->Indexes) {
        if (!index->GetFieldByID(field->GetID())) continue;
        if (!row.Indexable) {
            if (index->GetSelected()) {
                asked = index.get();
                break;
            }
            index->SetState(kIndexStateChanged);
            index->SetIndexOff(1);
        } else if (!index->GetSelected()) {
            index->SetState(kIndexStateChanged);
            index->SetSelected(1);
            index->SetIndexOff(0);
            return true;
        }
    }
    if (!asked) return true;
    if (Message(kNoIndexForType, tl::MB_YESNO | tl::MB_ICONQUESTION) == tl::IDYES) {
        // Answering yes drops the selected index, and the new type stands.
        asked->SetState(kIndexStateDropped);
        asked->SetSelected(0);
        asked->SetIndexOff(1);
        return true;
    }
    // The user keeps the index: the field goes back to the type it had.
    const CString restore = field->GetTypeMapped().IsEmpty() ? field->GetSrcType() : field->GetTypeMapped();
    QString type = quillon::ToQString(restore);
    if (auto* types = GetDlgItemAs<QComboBox>(kNewType)) {
        const int entry = FindType(*types, type);
        const bool filling = m_filling;
        m_filling = true;
        types->setCurrentIndex(entry);
        m_filling = filling;
        if (entry >= 0) type = types->itemText(entry);
    }
    // The index check is switched off for the restoring call, so that call cannot ask again and
    // recurse.
    m_indexCheck = false;
    OnTypeChosen(type);
    m_indexCheck = true;
    return false;
}

void CVekConfigDialogField::OnLengthChanged() {
    CTLFieldInfo* field = Field();
    const QString text = GetDlgItemText(kLength).trimmed();
    // This runs on each keystroke. Empty text is ignored and does not mark the length as edited. A
    // valid length is not written here; CommitLength writes it on focus loss, on Enter, on save,
    // or when the field changes.
    if (!field || !m_mapping || text.isEmpty()) return;
    m_lengthEdited = true;
    const int length = text.toInt();
    const _FIELDTYPESMAP* row = m_mapping->GetTypeFromMap(field->GetSQLType());
    unsigned refusal = 0;
    // Zero is refused, and so is a length above the row's maximum unless that maximum is -1. For
    // example, with a maximum of 4000, typing 5000 warns and puts the stored length back in the
    // box.
    if (length == 0)
        refusal = kLengthZero;
    else if (row && row->MaxLength != -1 && length > row->MaxLength)
        refusal = kLengthTooLong;
    if (refusal == 0) {
        m_mapping->SetOriginalFieldInfo(field);
        m_mapping->GetErrors();
        return;
    }
    Message(refusal, tl::MB_OK | tl::MB_ICONWARNING);
    m_filling = true;
    SetDlgItemText(kLength, QString::number(field->GetLengthMapped()));
    m_filling = false;
    m_lengthEdited = false;
}

bool CVekConfigDialogField::CommitLength(CTLFieldInfo* field) {
    // Without a pending edit, or while a message or another commit is in progress, this reports
    // success and does nothing, so focus events fired during a message cannot commit twice.
    if (!field || !m_mapping || !m_lengthEdited || m_committing || m_messageOpen) return true;
    // The edit flag is cleared first, so a refused value is not committed again by a later focus
    // loss.
    m_lengthEdited = false;
    const QString text = GetDlgItemText(kLength).trimmed();
    auto* edit = GetDlgItemAs<QLineEdit>(kLength);
    auto restore = [&] {
        m_filling = true;
        SetDlgItemText(kLength, QString::number(field->GetLengthMapped()));
        m_filling = false;
    };
    if (text.isEmpty()) {
        restore();
        return false;
    }
    // The length must exceed the scale. With scale 2, a length of 2 is refused and 3 is accepted.
    // On refusal the box gets the stored length back, and it receives the focus with its text
    // selected.
    if (field->HaveScale() && field->GetScaleMapped() >= text.toInt()) {
        m_committing = true;
        Message(kLengthNotAboveScale, tl::MB_OK | tl::MB_ICONWARNING);
        m_committing = false;
        restore();
        if (edit) {
            edit->selectAll();
            edit->setFocus();
        }
        return false;
    }
    m_mapping->SetOriginalFieldInfo(field);
    // The typed text is written only here, then the field's SQL values and the tree follow it.
    m_mapping->UpdateLength(quillon::FromQString(text));
    FollowMapped(field);
    return true;
}

void CVekConfigDialogField::OnScaleChanged() {
    CTLFieldInfo* field = Field();
    const QString text = GetDlgItemText(kScale).trimmed();
    if (!field || !m_mapping || text.isEmpty()) return;
    const int scale = text.toInt();
    const QString lengthText = GetDlgItemText(kLength).trimmed();
    // Unlike the length, each scale keystroke is written at once. The check applies only to scales
    // of 1 or more, so scale 0 always passes. For example, with length 10 and a kept scale of 2,
    // typing "1" writes 1; typing "12" is then refused, the box shows 2, and the field's 1 is
    // reset to 2.
    if (!lengthText.isEmpty() && scale >= lengthText.toInt() && scale >= 1) {
        // The field keeps its own scale - the one it had when the box was
        // entered, not one of the keystrokes on the way - and the box
        // shows it.
        Message(kLengthNotAboveScale, tl::MB_OK | tl::MB_ICONWARNING);
        const QString kept = QString::number(m_scaleKept);
        m_filling = true;
        SetDlgItemText(kScale, kept);
        m_filling = false;
        if (field->GetScaleMapped() != m_scaleKept) {
            m_mapping->SetOriginalFieldInfo(field);
            m_mapping->UpdateScale(quillon::FromQString(kept));
            FollowMapped(field);
        }
        return;
    }
    m_mapping->SetOriginalFieldInfo(field);
    m_mapping->UpdateScale(quillon::FromQString(text));
    FollowMapped(field);
}

void CVekConfigDialogField::OnSafeTypesClicked() {
    // The setting is stored first. The type list is then reloaded from the full or the safe table,
    // which leaves no entry selected.
    SetSafeTypes(IsDlgButtonChecked(kSafeTypes) == 1);
    CTLFieldInfo* field = Field();
    if (!field || !m_mapping) return;
    ShowTypeList(field);
}

QString CVekConfigDialogField::CheckName(const QString& name) const {
    // An empty string means the name is acceptable. Blank names and names already held by a
    // sibling field each return their own message.
    if (name.trimmed().isEmpty()) return quillon::LoadWindowString(kNameEmpty);
    if (config_pages::NameTakenBySibling(GetElement(), name)) return quillon::LoadWindowString(kNameTaken);
    return QString();
}

void CVekConfigDialogField::ShowNameStatus() {
    auto* name = GetDlgItemAs<QComboBox>(kName);
    // The status line shows a complaint only while a name edit is in progress.
    SetDlgItemText(kNameStatus, IsModified() && name ? CheckName(name->currentText()) : QString());
}

bool CVekConfigDialogField::SaveIfModified(bool showMessages) {
    CTLFieldInfo* field = Field();
    if (!field) return true;
    if (IsModified()) {
        auto* name = GetDlgItemAs<QComboBox>(kName);
        const QString typed = name ? name->currentText() : QString();
        const QString refusal = CheckName(typed);
        // A refused name returns false. With messages on, a taken name makes the box go back to
        // the field's name; a blank name keeps the text so the user can correct it. Without
        // messages, nothing on the page changes.
        if (!refusal.isEmpty()) {
            if (showMessages) {
                const bool empty = typed.trimmed().isEmpty();
                Message(empty ? kNameEmpty : kNameTaken, tl::MB_OK | tl::MB_ICONWARNING);
                if (!empty) {
                    // The box goes back to the field's name.
                    SetModified(false);
                    ShowTexts(field);
                    ShowNameStatus();
                }
                if (name) name->setFocus();
            }
            return false;
        }
        Apply();
    }
    // The name can be stored while the length is refused; the result is then false.
    return CommitLength(field);
}

void CVekConfigDialogField::Apply() {
    CTLFieldInfo* field = Field();
    auto* name = GetDlgItemAs<QComboBox>(kName);
    if (!field || !name) return;
    // Apply checks nothing itself, since SaveIfModified validates first. Only leading blanks are
    // removed before the name is stored.
    CString text = quillon::FromQString(name->currentText());
    field->SetName(text.TrimLeft());
    SetModified(false);
    ShowNameStatus();
    FollowMapped(field);
}

bool CVekConfigDialogField::PreTranslateMessage(QKeyEvent* event) {
    // Enter first saves the name and commits the length, then the key goes on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) SaveIfModified(true);
    return CVekConfigDialog::PreTranslateMessage(event);
}

bool CVekConfigDialogField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_messageOpen && !m_committing) {
        // A drop-down list or another window taking the focus is no leaving
        // of the box. The save runs once the focus has moved, so a click on
        // the tree is judged by the page first (and may be refused).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            QWidget* length = GetDlgItem(kLength);
            // Leaving the scale box makes its current value the one a later refusal restores.
            if (watched == GetDlgItem(kScale)) {
                KeepScale();
            } else if (watched == length && m_lengthEdited) {
                m_pendingLength = true;
                QTimer::singleShot(0, this, [this] { SavePending(); });
            } else if (watched != length && watched != GetDlgItem(kScale) && IsModified()) {
                m_pendingName = true;
                QTimer::singleShot(0, this, [this] { SavePending(); });
            }
        }
    }
    return CVekConfigDialog::eventFilter(watched, event);
}

void CVekConfigDialogField::SavePending() {
    // Each flag is cleared before it is acted on, and the name is checked again, because Enter or
    // a field change may already have saved it since the save was queued.
    if (m_pendingName) {
        m_pendingName = false;
        if (IsModified()) SaveIfModified(true);
    }
    if (m_pendingLength) {
        m_pendingLength = false;
        CommitLength(Field());
    }
}
