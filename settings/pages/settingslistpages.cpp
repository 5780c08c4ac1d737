#include "settings/pages/settingslistpages.h"

namespace kv {

// The pages are not built yet: each panel stays empty.
TSettingsListPages::TSettingsListPages(QWidget*, TNativeConnection*, QObject* parent) : QObject(parent) {}

TSettingsListPages::~TSettingsListPages() = default;

void TSettingsListPages::BuildPage(int, QWidget*) {}

void TSettingsListPages::PageShown(int) {}

void TSettingsListPages::ReceiveEvent(const QString&, QObject*) {}

TVTGrid* TSettingsListPages::PageGrid(int) const { return nullptr; }

} // namespace kv
