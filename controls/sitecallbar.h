#pragma once

// A window's request to a shop site while it runs: a bar at the window's foot names the site and
// offers «Отмена», the window's own controls wait (disabled) and every other window goes on.

#include <QPointer>
#include <QWidget>

#include <functional>

class QString;

namespace kv {

class TSiteCall;

// Starts `call`, which is owned from here on, for `window`. `done` runs in the windows' thread
// once the call has ended, and only while `window` lives; the call is freed after it.
void StartSiteCall(QWidget* window, TSiteCall* call, std::function<void(TSiteCall& call)> done);
// The same bar over a wait its caller runs itself (a plug-in's request): it names `address`, and its
// «Отмена» calls `cancel` (once). Deleted by the caller when the wait ends (or with its window), it
// gives the window's controls back.
QPointer<QWidget> ShowSiteWait(QWidget* window, const QString& address, std::function<void()> cancel);
// The call `window` runs now; null when none runs.
TSiteCall* RunningSiteCall(const QWidget* window);

} // namespace kv
