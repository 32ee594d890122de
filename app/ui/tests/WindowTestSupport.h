// Helpers of the window tests: an application state of the test's own,
// running a dialog modally while the test acts on it, and saving what a
// window looked like as a test artefact.
#pragma once

#include "CVekAppState.h"
#include "CVekDialog.h"
#include "CVekPicHoverButton.h"
#include "ProgramConstants.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillon::testing {

// Saves the widget's picture as build/artefacts/<name>.png and returns the
// path (empty when it could not be written). Pictures are kept for people to
// look at; no test compares pixels.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString path = QStringLiteral(TESSEL_BINARY_DIR "/artefacts/") + name + QStringLiteral(".png");
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return QString(); // a name may hold folders
    return widget.grab().save(path, "PNG") ? path : QString();
}

// An application state on private settings and data folders, with the
// questions that would stop a window test (exit, version check) off.
inline std::unique_ptr<CVekAppState> NewTestAppState(const std::string& configFolder,
                                                     const std::string& dataFolder) {
    ::setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
    auto state = std::make_unique<CVekAppState>();
    state->SetSessionVersion(quillon::kSessionVersionHi, quillon::kSessionVersionLo);
    state->LoadSettings();
    state->ConfirmExit = 0;
    state->ShowAgain = 0;
    return state;
}

// Runs the dialog modally and does `act` once its loop runs. A dialog the
// action left open is ended with -99, so a fault fails the test instead of
// hanging it.
template <typename F> int RunModal(CVekDialog& dialog, F act) {
    QTimer::singleShot(0, &dialog, [&] {
        act();
        QTimer::singleShot(0, &dialog, [&] {
            if (dialog.isVisible()) dialog.done(-99);
        });
    });
    return dialog.DoModal();
}

// A control's name for a message: its path of object names (or class
// names) from its window.
inline std::string ControlPath(const QWidget* w) {
    std::string path;
    for (const QWidget* at = w; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
        const QString name = at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                        : at->objectName();
        path = name.toStdString() + (path.empty() ? "" : "/") + path;
    }
    return path;
}

// Why a person could not reach the control - it is not shown, not enabled,
// or not wholly inside each of its parents up to its window (so part of it
// is cut off); empty when it can be reached.
inline std::string Unreachable(const QWidget* w) {
    if (!w) return "no such control";
    if (!w->isVisible()) return ControlPath(w) + " is not shown";
    if (!w->isEnabled()) return ControlPath(w) + " is disabled";
    for (const QWidget* at = w; !at->isWindow(); at = at->parentWidget())
        if (!at->parentWidget()->rect().contains(at->geometry()))
            return ControlPath(at) + " lies outside its parent";
    return {};
}

// Clicks the control as a person would, failing the test instead when a
// person could not reach it; `at` defaults to the middle.
inline void ClickReachable(QWidget* w, QPoint at = QPoint()) {
    const std::string why = Unreachable(w);
    ASSERT_TRUE(why.empty()) << why;
    if (at.isNull()) {
        // A check or radio box on its mark: the middle may lie past a short text.
        QStyleOptionButton option;
        option.initFrom(w);
        if (qobject_cast<QCheckBox*>(w))
            at = w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w).center();
        else if (qobject_cast<QRadioButton*>(w))
            at = w->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, w).center();
        else
            at = w->rect().center();
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// The text a control shows and the room it has for it, or false for a
// control that shows no text of its own. Labels wrap when they say so;
// buttons, check boxes and radio buttons have the style's frame and mark
// around their text; a group box's title runs along its top.
inline bool TextAndRoom(const QWidget& w, QString& text, QRect& room, int& flags) {
    flags = Qt::TextShowMnemonic;
    if (auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return false;
        text = label->text();
        room = label->contentsRect();
        flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        return true;
    }
    if (auto* box = qobject_cast<const QGroupBox*>(&w)) {
        if (box->title().isEmpty()) return false;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect label =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        text = box->title();
        room = QRect(label.left(), label.top(), box->width() - label.left(), label.height());
        return true;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        if (button->text().isEmpty()) return false;
        // A button drawn by its pictures shows no text of its own.
        if (auto* picture = qobject_cast<const CVekPicHoverButton*>(button); picture && picture->IsReady())
            return false;
        text = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const QStyle::SubElement element =
            qobject_cast<const QCheckBox*>(button)      ? QStyle::SE_CheckBoxContents
            : qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                                        : QStyle::SE_PushButtonContents;
        room = button->style()->subElementRect(element, &option, button);
        return true;
    }
    return false;
}

// The cells of a list with a header whose text is cut: each must fit its
// column or carry its whole text as the cell's tooltip.
inline void CutCells(const QTreeView& view, std::vector<std::string>& faults) {
    if (view.isHeaderHidden() || !view.model()) return;
    const QAbstractItemModel& model = *view.model();
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column) {
            if (view.isColumnHidden(column)) continue;
            const QModelIndex index = model.index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            const int need = view.sizeHintForIndex(index).width();
            const int room = view.header()->sectionSize(column) -
                             (column == 0 && view.rootIsDecorated() ? view.indentation() : 0);
            if (need <= room || index.data(Qt::ToolTipRole).toString() == text) continue;
            faults.push_back(ControlPath(&view) + " row " + std::to_string(row) + " column " +
                             std::to_string(column) + " \"" + text.toStdString() + "\" needs " +
                             std::to_string(need) + " px, has " + std::to_string(room) + " and no tooltip");
        }
}

// What is wrong with the layout of everything shown under root, one line
// each: a control not wholly inside its parent, a text that does not fit
// its control, a list cell cut off without its tooltip. Controls a widget
// makes for itself (a combo box's list, a spin box's edit, a list's
// scroll bars) are that widget's own and not looked into.
inline std::vector<std::string> LayoutFaults(const QWidget& root) {
    std::vector<std::string> faults;
    std::vector<const QWidget*> todo{&root};
    while (!todo.empty()) {
        const QWidget* parent = todo.back();
        todo.pop_back();
        for (const QObject* object : parent->children()) {
            const auto* w = qobject_cast<const QWidget*>(object);
            if (!w || w->isWindow() || !w->isVisible()) continue;
            if (!parent->rect().contains(w->geometry())) {
                const QRect g = w->geometry();
                faults.push_back(ControlPath(w) + " at " + std::to_string(g.x()) + "," +
                                 std::to_string(g.y()) + " size " + std::to_string(g.width()) + "x" +
                                 std::to_string(g.height()) + " is not wholly inside its parent of " +
                                 std::to_string(parent->width()) + "x" + std::to_string(parent->height()));
            }
            QString text;
            QRect room;
            int flags = 0;
            if (TextAndRoom(*w, text, room, flags)) {
                const QRect need = w->fontMetrics().boundingRect(room, flags, text);
                if (need.width() > room.width() || need.height() > room.height())
                    faults.push_back(ControlPath(w) + " \"" + text.toStdString() + "\" needs " +
                                     std::to_string(need.width()) + "x" + std::to_string(need.height()) +
                                     ", has " + std::to_string(room.width()) + "x" +
                                     std::to_string(room.height()));
            }
            if (auto* view = qobject_cast<const QTreeView*>(w)) CutCells(*view, faults);
            const bool ownInside =
                qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
                qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w) ||
                qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
                qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w) ||
                qobject_cast<const QSlider*>(w);
            if (!ownInside) todo.push_back(w);
        }
    }
    return faults;
}

} // namespace quillon::testing
