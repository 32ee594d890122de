// CVekConfigDialogDatabase: the Database page of the customization step
// (template 1550), shown for the database node. It edits the options of the
// whole customized structure - overwriting, bulk insert, paged reads, the
// thread count, logs, the naming mode, the trigger-based synchronisation -
// renames every object whose name holds a garbage symbol, and changes one
// destination type into another in every field at once (the global type
// mapping). It also owns the rule that picks the type table of a
// destination engine (CreateTypeMapping), which the Field page shares.
//
// Relies on CVekConfigDialog, the model (CTLDatabaseInfo and its objects),
// the type tables of the core library and the name prompt
// (CVekEditNameDlg). Guarantees: every click writes the model at once; the
// two garbage edits are written when they lose the focus, on Enter and when
// the page is left. Showing the page changes no option, with two
// exceptions: trigger-based synchronisation and its two-way form are
// switched off (and their boxes hidden) when a side has no triggers, so a
// run never trusts a history that a side cannot record. The rename walk
// never gives an object an empty name or the name of another object of its
// kind; it leaves such an object as it was and names it in one message.
// User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekConfigDialog.h"

#include <functional>
#include <memory>

class CTesselFieldTypeMapping;
class CVekEditNameDlg;

class CVekConfigDialogDatabase : public CVekConfigDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1550;
    enum Control : int {
        kOverwriteDatabase = 1551,
        kLowerCase = 1552,
        kGarbageSymbols = 1553,
        kGarbageReplace = 1554,
        kReplaceAll = 1555,
        kUpperCase = 1556,
        kCreateDiff = 2830,
        kCreateLogs = 2836,
        kCreateUndiff = 2837,
        kLogGroup = 2841,
        kBulkInsert = 2842,
        kMapFrom = 2870,
        kMapTo = 2871,
        kMapGroup = 2872,
        kMapFromLabel = 2873,
        kMapToLabel = 2874,
        kQuant = 2875,
        kThreadsLabel = 2876,
        kThreadsMinLabel = 2877,
        kThreadsMaxLabel = 2878,
        kThreadsValueLabel = 2879,
        kThreads = 2881,
        kMaxQuant = 2886,
        kMaxQuantLabel = 2887,
        kCloseConnections = 2891,
        kSnakeCase = 2895,
        kTriggersOnlyMaster = 2907,
        kTriggerGroup = 2917,
        kBidirectional = 2918,
        kTriggerSync = 2919,
        kCaseGroup = 2885,
    };

    explicit CVekConfigDialogDatabase(QWidget* parent = nullptr);
    ~CVekConfigDialogDatabase() override;

    bool SaveIfModified(bool showMessages) override;
    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;
    void Apply() override;

    // The type table of a destination engine, made with the destination's
    // version text where the engine's table needs it; null for an engine
    // without one.
    static std::unique_ptr<CTesselFieldTypeMapping> CreateTypeMapping(int dbType, const CString& version);

    // The name prompt of the rename walk: asks for the replacement of one
    // wrong name. Tests give their own; the default opens CVekEditNameDlg.
    using NamePrompt = std::function<bool(CVekEditNameDlg& prompt)>;
    void SetNamePrompt(NamePrompt prompt) { m_prompt = std::move(prompt); }

    // The walk of "Replace all" over the structure's objects.
    void ReplaceAll();
    const CTesselFieldTypeMapping* GetTypeMapping() const { return m_mapping.get(); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The structure edited, when it belongs to an engine; null otherwise.
    CTLDatabaseInfo* Structure() const;
    void ShowTriggers(CTLDatabaseInfo* structure);
    void FillTypeList(CTLDatabaseInfo* destination);
    void ApplyCaseState(int16_t state);
    void OnLogClick(bool fromUser);
    void OnThreadsMoved();
    void OnMapFromChosen();
    void OnMapToChosen();
    void Show(int id, bool visible);
    void Enable(int id, bool enabled);

    std::unique_ptr<CTesselFieldTypeMapping> m_mapping;
    int m_mappingDbType = 0;
    CString m_mappingVersion;
    int m_maxThreads = 16;
    bool m_pagingAvailable = false;
    bool m_filling = false;
    NamePrompt m_prompt;
};
