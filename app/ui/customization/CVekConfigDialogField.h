// CVekConfigDialogField: the Field page of the customization step (template
// 1800), shown for one field. It shows the source field (name, type) and
// edits the destination field: its name (typed, or picked from the fields
// of the same-named table of the destination as read), its type (from the
// type table of the destination engine, CreateTypeMapping), its length and
// its scale. The type table sets the field's SQL values; the page then
// copies them into the field's mapped values, which the tree, the status
// and the run use.
//
// Relies on CVekConfigDialog, the model's field, table and index
// descriptions, the core library's type tables and the host (tree refresh,
// node selection, the program's "only safe types" setting). Guarantees:
// a chosen type, a length and a scale are written when accepted; a refused
// value is put back from the field, so nothing invalid reaches the model.
// A typed name is judged while it is typed (the page says why it would be
// refused) and written on Enter, when the name box loses the focus, when a
// name is picked from the list and when the page is left - never an empty
// name, and never the name of another field of the table in any letter
// case (names compared without surrounding blanks); leading blanks are
// dropped. A typed length is written when its box loses the focus and
// before the page is left; a refused one keeps the user on the field. A
// refused scale shows and keeps the field's own. User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekConfigDialog.h"

#include <memory>

class CTesselFieldTypeMapping;
class CTLFieldInfo;
class CSeparatorComboBox;
struct _FIELDTYPESMAP;

class CVekConfigDialogField : public CVekConfigDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1800;
    enum Control : int {
        kSourceName = 1801,
        kName = 1802,
        kSourceType = 1803,
        kType = 1804,
        kDefault = 1805,
        kNewType = 1806,
        kLength = 1808,
        kScale = 1809,
        kNameStatus = 1810,
        kLengthLabel = 2805,
        kScaleLabel = 2807,
        kNewTypeLabel = 2826,
        kSafeTypes = 2842,
        kAutoIncrement = 2904,
    };

    explicit CVekConfigDialogField(QWidget* parent = nullptr);
    ~CVekConfigDialogField() override;

    // Writes a typed name and a typed length; false (the page may not be
    // left) while either is refused. The length's refusal is always said;
    // the name's only with showMessages.
    bool SaveIfModified(bool showMessages) override;
    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;
    // Writes the typed name (already judged acceptable).
    void Apply() override;

    // Why the name would be refused (empty, or the name of another field
    // of the table), or an empty text when it may be stored.
    QString CheckName(const QString& name) const;

    const CTesselFieldTypeMapping* GetTypeMapping() const { return m_mapping.get(); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* CreateControl(const quillon::DialogControl& control) override;

private:
    CTLFieldInfo* Field() const;
    // Shows the field of the element given to SetObject.
    void Fill();
    void ChooseTypeTable(CTLDatabaseInfo* destination);
    // Puts the types of the list in the type box; false for an empty list.
    bool ShowTypeList(CTLFieldInfo* field);
    void ShowTexts(CTLFieldInfo* field);
    void OnTypeChosen(const QString& type);
    // Asks about the indexes the new type changes; false when the user
    // keeps the old type (which is then chosen again).
    bool CheckIndexes(CTLFieldInfo* field, const _FIELDTYPESMAP& row);
    void OnLengthChanged();
    void OnScaleChanged();
    void KeepScale();
    void OnSafeTypesClicked();
    // Commits a typed length for the field; false when refused.
    bool CommitLength(CTLFieldInfo* field);
    // The mapped values follow the SQL values, and the tree is told.
    void FollowMapped(CTLFieldInfo* field);
    void ShowNameStatus();
    void SavePending();
    int Message(unsigned stringId, unsigned style);
    void Show(int id, bool visible);
    void Enable(int id, bool enabled);
    bool SafeTypes() const;
    void SetSafeTypes(bool on);

    std::unique_ptr<CTesselFieldTypeMapping> m_mapping;
    int m_mappingDbType = 0;
    CString m_mappingVersion;
    CVekStepConfigTreeElement* m_previous = nullptr;
    CTLDatabaseInfo* m_previousSource = nullptr;
    CTLDatabaseInfo* m_previousDestination = nullptr;
    bool m_lengthEdited = false;
    bool m_messageOpen = false;
    bool m_hasScale = false;
    bool m_indexCheck = true;
    bool m_filling = false;
    bool m_committing = false;
    bool m_pendingName = false;
    bool m_pendingLength = false;
    bool m_safeTypesLocal = true; // without a host to keep the setting
    // The field's scale when the scale box was entered: what a refused
    // scale goes back to (each accepted keystroke is written at once).
    int m_scaleKept = 0;
};
