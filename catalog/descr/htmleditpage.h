#pragma once

// What the description editor frame needs of the page it hosts: load the editor page, run a
// script in it, and hear when it has loaded and what it alerts. The program plugs in the web
// engine page at start-up; without one the frame stays blank.

#include <QObject>
#include <QUrl>

#include <functional>

class QWidget;

namespace kv {

class THtmlEditPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The widget showing the page, placed by the frame; null when there is none.
    virtual QWidget* View() = 0;
    virtual void Load(const QUrl& url) = 0;
    virtual void RunScript(const QString& script) = 0;

signals:
    void Loaded(bool ok);
    void Alert(const QString& text);
};

using THtmlEditPageFactory = std::function<THtmlEditPage*(QWidget* parent)>;
void SetHtmlEditPageFactory(THtmlEditPageFactory factory);

} // namespace kv
