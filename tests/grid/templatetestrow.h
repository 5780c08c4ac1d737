#pragma once

// A row of named texts for template tests, standing in for a grid row or a query's row.

#include "grid/scr_parse.h"
#include "grid/templatefieldsource.h"

#include <string>
#include <utility>
#include <vector>

namespace kvtest {

class TTextRow : public kv::TTemplateFieldSource {
public:
    TTextRow() = default;
    TTextRow(std::initializer_list<std::pair<std::string, std::string>> fields) : Fields(fields) {}

    int TemplateFieldIndex(std::string_view name) const override
    {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (kv::SameTextAscii(Fields[i].first, name))
                return static_cast<int>(i);
        return -1;
    }
    std::string TemplateFieldText(int index) const override
    {
        return index >= 0 && index < static_cast<int>(Fields.size()) ? Fields[index].second : std::string();
    }

    // A calculated result handed back, as a grid row would take it.
    void StoreTemplateResult(int index, const std::string& text) const override { Stored.emplace_back(index, text); }

    std::vector<std::pair<std::string, std::string>> Fields;
    mutable std::vector<std::pair<int, std::string>> Stored;
};

} // namespace kvtest
