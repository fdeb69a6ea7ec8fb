/*
 * Keeps the page's category number and offers a save that runs at once on the calling thread.
 */
#include "NSSalvaneCategoryPage.h"

NSSalvaneCategoryPage::NSSalvaneCategoryPage(long category, QObject* parent) : QObject(parent), nCategory(category) {}

NSSalvaneCategoryPage::~NSSalvaneCategoryPage() = default;

SalvaneSaveResult NSSalvaneCategoryPage::SalvaneAllSelect(const QString& folder) const
{
    const SalvaneSaveJob job = SaveSelection();
    // Calling an empty std::function throws, so an empty selection gives a default result instead.
    return job ? job(folder) : SalvaneSaveResult{};
}
