// CVekConfigDialogFKS: a table's foreign keys (see the header).
#include "CVekConfigDialogFKS.h"

namespace {

// Foreign key, with warning, with error.
const std::vector<unsigned> kKeysPageIcons = {6080, 6082, 6081};
constexpr unsigned kKeysPageTitle = 5054; // "Foreign keys"

} // namespace

CVekConfigDialogFKS::CVekConfigDialogFKS(QWidget* parent)
    : KeyListPage(kTemplateId, kList, kKeysPageTitle, kKeysPageIcons, parent) {}
