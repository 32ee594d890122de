// CVekConfigDialogIndexes: a table's indexes (see the header).
#include "CVekConfigDialogIndexes.h"

#include "CTLIndexInfo.h"

namespace {

// Index, with warning, with error; primary key, with warning, with error.
const std::vector<unsigned> kIndexesPageIcons = {6071, 6073, 6072, 6074, 6076, 6075};
constexpr int kPrimaryKeyImages = 3;
constexpr unsigned kIndexesPageTitle = 5053; // "Indexes"

} // namespace

CVekConfigDialogIndexes::CVekConfigDialogIndexes(QWidget* parent)
    : KeyListPage(kTemplateId, kList, kIndexesPageTitle, kIndexesPageIcons, parent) {}

int CVekConfigDialogIndexes::Image(CTLObjectInfo* object, int plainImage) const {
    auto* index = dynamic_cast<CTLIndexInfo*>(object);
    return index && index->GetPrimaryKey() ? plainImage + kPrimaryKeyImages : plainImage;
}
