#pragma once

// What cell templates and the calculation script read of a row: its fields by name, each as
// the text the row shows for it. A grid row (through its grid's field definitions) or a
// query standing on a row implements it.

#include <string>
#include <string_view>

namespace kv {

class TTemplateFieldSource {
public:
    virtual ~TTemplateFieldSource() = default;

    // The position of the field called `name` (Latin letters A-Z compared without regard to
    // case), or -1 when there is none.
    virtual int TemplateFieldIndex(std::string_view name) const = 0;

    // The value at that position as text (a grid row's GetAsString, a query's field text);
    // the empty text for a position that holds no value.
    virtual std::string TemplateFieldText(int index) const = 0;

    // A [Calc] construct hands its result to the field its placeholder names. A grid row
    // takes it as that field's value without marking itself modified (showing a cell must
    // never make a row look edited); queries and snapshots ignore it.
    virtual void StoreTemplateResult(int index, const std::string& text) const {}
};

} // namespace kv
