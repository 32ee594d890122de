// ConfigPageHost: finding the step of a page (see the header).
#include "ConfigPageHost.h"

#include <QWidget>

ConfigPageHost* ConfigPageHost::Of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<ConfigPageHost*>(w)) return host;
    }
    return nullptr;
}
