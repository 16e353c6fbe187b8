/*
 * Gives the program's dialogs their common behaviour: modal with no help button, centred on the
 * first show, and an optional opening callback run after the first paint. It also provides the
 * Enter-key rule that forms call from their own key handlers.
 */
#include "ui/korvan_dialog.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include "ui/fonts.h"

namespace korvan::ui {

KorvanDialog::KorvanDialog(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

bool isEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

bool pressFocusedButton(QWidget* focus) {
  auto* b = qobject_cast<QAbstractButton*>(focus);
  if (b) b->click();
  return b != nullptr;
}

bool KorvanDialog::enterMovesOn(QKeyEvent* e) {
  if (!isEnter(e)) return false;
  // A focused button is clicked; otherwise the focus moves to the next child, and the key is
  // marked accepted in both cases.
  if (!pressFocusedButton(focusWidget())) focusNextChild();
  e->accept();
  return true;
}

void centre(QWidget* w) {
  QRect area;
  if (QWidget* p = w->parentWidget(); p && p->isVisible()) {
    area = p->window()->frameGeometry();
  } else if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
    area = s->availableGeometry();
  }
  if (area.isValid()) {
    // Before the dialog is visible its frame size is not known yet, so the size hint is used.
    QSize size = w->frameSize().isValid() && w->isVisible() ? w->frameSize() : w->sizeHint();
    w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
}

void KorvanDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show centres the dialog and schedules onOpened_; a later re-show keeps the
  // dialog where it is.
  if (opened_) return;
  opened_ = true;
  centre(this);
  // The sound starts once the dialog has been painted.
  if (onOpened_) QTimer::singleShot(0, this, [this] { onOpened_(); });
}

}  // namespace korvan::ui
