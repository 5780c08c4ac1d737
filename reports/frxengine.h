#pragma once

// Preparation: runs a template over its datasets into a prepared report (display-list
// pages). The template is not changed: every pass works on its own copy, which the script
// may alter. Faults of the template (missing dataset, bad expression, missing picture,
// sub-report cycle, oversized band) never stop the run: the part is left out and one
// message-log line names the template, the object and the fault.

#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxprepared.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kv {
class TNativeConnection;
}

namespace kv::report {

struct TfrxPrepareOptions {
    // The connection queries and attribute functions run on; the program's connection when null.
    TNativeConnection* connection = nullptr;
    // Shown in message-log lines.
    QString templateName;
    // Called after each finished page with the pages made so far in this pass and the pass
    // (1 or 2); answering false cancels.
    std::function<bool(int pages, int pass)> progress;
    // Set from anywhere to cancel at the next page.
    const std::atomic_bool* cancel = nullptr;
    // Registers the caller's datasets (the report module's variables and catalog datasets)
    // before the template's own queries are made.
    std::function<void(TfrxDataSetList&)> registerDataSets;
    // Called when a template sets Connected of its connection element.
    std::function<void(const QString& component, bool value)> beforeConnect;
    // Safety limit against templates that never end.
    int maxPages = 100000;
    // Only one pass even when the template asks for two (its TotalPages# then reads 0).
    bool singlePass = false;
    // The template's dialog pages were shown and their values written into it; without it a
    // report with dialog pages runs on their stored values and the log says so.
    bool dialogsShown = false;
};

class TfrxEngine {
public:
    TfrxEngine(const TfrxReport& report, TfrxPrepareOptions options = {});
    ~TfrxEngine();
    TfrxEngine(const TfrxEngine&) = delete;
    TfrxEngine& operator=(const TfrxEngine&) = delete;

    // Prepares into `out` (cleared first). False when cancelled: `out` is then empty.
    bool Prepare(TfrxPreparedReport& out);

    // The faults reported during the last Prepare, as their log lines.
    const QStringList& Faults() const { return m_faults; }

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
    QStringList m_faults;
};

// An object's box, frame and fill: what every kind of page item starts from.
TfrxPreparedItem BoxItem(const TfrxComponent& c);
// HAlign and VAlign as Qt alignment flags.
int AlignmentOf(const TfrxComponent& c);
// The Shape values of a shape object, by their number in a page item.
const QStringList& ShapeNames();

// The look of a band's objects in the designer, relative to the band: texts as written
// (expressions not expanded), pictures from a plain link or their stored bytes, shapes and
// lines; add-in objects, sub-reports and pictures known only at preparation as a framed caption.
void BuildDesignItems(const TfrxComponent& band, TfrxPreparedReport& out, std::vector<TfrxPreparedItem>& items);

} // namespace kv::report
