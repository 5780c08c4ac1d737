#include "controls/childopener.h"

#include "controls/fbasechildform.h"

#include <QPointer>

namespace kv {

TfBaseChildForm* ActivateOrCreateChild(const QMetaObject& cls,
                                       const std::function<TfBaseChildForm*(TChildDoc*)>& create)
{
    if (TfBaseChildForm* open = FindChildForm(cls, 0, true, false))
        return open;
    QPointer<TChildDoc> doc = NewChildDoc(0);
    TfBaseChildForm* form = create(doc);
    if (!form) {
        delete doc.data();
        return nullptr;
    }
    // Each window docks itself; one that did not is a fault of that window, shown as one, and
    // its empty document does not stay behind as a tab.
    try {
        form->ShowInTab();
    } catch (...) {
        QPointer<TfBaseChildForm> undocked = form;
        delete doc.data();
        delete undocked.data();
        throw;
    }
    return form;
}

} // namespace kv
