#pragma once
// SensorTextValues: the values of the sensor window's text, as the last tick signed them and as the text shows
// them, and the one rule of when a value out of view is put in. A tick puts in the changed values in view; the
// others wait. A reader that asks first (the view before it shows more of the text, a copy, document(), an
// export) calls bringUpToDate(). A reader that reads the text without asking (an assistive tool over the
// accessibility bridge, a selection a menu may copy at any time) makes nothing wait: while one reads, every
// tick puts every changed and waiting value in, and the bridge's start puts them in at once. Owned by
// the TEVSensorWindowController; main thread.

#include "windows/AssistiveReaders.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

class SensorTextValues final {
public:
    // The shown text as its controller edits it.
    struct Text {
        // Whether value `i` stands in the view, on screen.
        std::function<bool(qsizetype i)> inView;
        // Whether some of the text is selected.
        std::function<bool()> selected;
        // Whether the text can take values where its shown ones stand.
        std::function<bool()> editable;
        // Puts the signed values of `values` where their shown ones stand, marking them shown.
        std::function<void(QList<qsizetype> values)> put;
    };
    // `view`: the widget that shows the text; none for a text no assistive tool reads (the screen display).
    SensorTextValues(QWidget* view, Text text);
    ~SensorTextValues();
    SensorTextValues(const SensorTextValues&) = delete;
    SensorTextValues& operator=(const SensorTextValues&) = delete;

    // What the last tick signed; where the text stands: what it shows.
    QStringList& signedValues() { return signed_; }
    const QStringList& signedValues() const { return signed_; }
    QStringList& shownValues() { return shown_; }
    const QStringList& shownValues() const { return shown_; }
    // The text was built anew from the signed values: nothing waits.
    void builtFromSigned();
    // A tick changed `changed`: puts in the ones in view, or where the whole text is read all of them with
    // every value that waited; the others wait.
    void tickChanged(const QList<qsizetype>& changed);
    // Puts every waiting value in: called by each reader before it reads.
    void bringUpToDate();
    bool anyWaiting() const { return waitingCount_ > 0; }
    // Whether someone reads the whole text without asking first.
    bool readWhole() const;

private:
    void put(QList<qsizetype> values);

    Text text_;
    QStringList signed_;
    QStringList shown_;
    QList<bool> waiting_; // by value: its signed value waits to be shown
    qsizetype waitingCount_ = 0;
    bool putting_ = false;
    // Puts in what waits as an assistive tool starts; none for a text no tool reads.
    std::unique_ptr<AssistiveReaders::Watch> assistive_;
};
