// CVekUpdateDialog: the template's layout with the unused link and static
// hidden; the check box is stored on every way out.
#include "CVekUpdateDialog.h"

#include "CVekAppState.h"
#include "CVekVersionInfo.h"
#include "ShellSeams.h"

#include <QPointer>

namespace {

// Control identifiers of template 6360.
enum : int {
    kDontShow = 2842,
    kChanges = 2843,
    kStatic = 2844,
    kReadMore = 2847,
};

} // namespace

CVekUpdateDialog::CVekUpdateDialog(QWidget* parent, const QString& changeList, bool isNewer,
                                   CVekAppState* state)
    : CVekDialog(kTemplateId, parent), m_changeList(changeList), m_isNewer(isNewer), m_state(state) {}

bool CVekUpdateDialog::OnInitDialog() {
    CVekDialog::OnInitDialog();
    // OK is relabelled "Update", and the read-more link and the static are hidden.
    SetDlgItemText(IDOK, QStringLiteral("Update"));
    for (int id : {kReadMore, kStatic}) {
        if (QWidget* w = GetDlgItem(id)) w->hide();
    }
    SetDlgItemText(kChanges, m_changeList);
    return true;
}

void CVekUpdateDialog::StoreShowAgain() {
    // A checked box (1) gives ShowAgain 0, and an unchecked box (0) gives 1. The indeterminate
    // state (2) or a missing state leaves the setting untouched.
    const int state = IsDlgButtonChecked(kDontShow);
    if (m_state != nullptr && state != 2) m_state->ShowAgain = state == 1 ? 0 : 1;
}

bool CVekUpdateDialog::OnCommand(int id, int code) {
    if (code == BN_CLICKED && id == IDOK) {
        StoreShowAgain();
        quillon::ShellOpen(QString::fromUtf16(quillon::kProductPage));
        EndDialog(IDOK);
        return true;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        StoreShowAgain();
        EndDialog(IDCANCEL);
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

CVekVersionInfo* StartNewVersionCheck(QObject* owner, CVekAppState* state, const QUrl& address,
                                      int timeoutMs) {
    // No check runs, and null is returned, when there is no state or the user has asked not to be
    // shown the notice.
    if (state == nullptr || state->ShowAgain == 0) return nullptr;
    auto* info = new CVekVersionInfo(owner);
    // The notice is built only when the fetched version is newer. It has no parent and runs its
    // own modal loop inside the Finished handler.
    QObject::connect(info, &CVekVersionInfo::Finished, info, [info, state] {
        if (!info->IsNewerVersion()) return;
        CVekUpdateDialog notice(nullptr, info->GetChangeList(), true, state);
        notice.DoModal();
    });
    info->Start(address, timeoutMs);
    return info;
}
