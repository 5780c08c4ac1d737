#pragma once

#include <functional>

struct QMetaObject;

namespace kv {

class TChildDoc;
class TfBaseChildForm;

// The usual opener body: activates the open window of the class with document id 0 and modal
// mode off, or makes a new child document and the window in it.
TfBaseChildForm* ActivateOrCreateChild(const QMetaObject& cls,
                                       const std::function<TfBaseChildForm*(TChildDoc*)>& create);

} // namespace kv
