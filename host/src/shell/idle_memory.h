// The free heap memory goes back to the system once the program has been idle for a moment.
#pragma once

#include <QObject>
#include <QTimer>

namespace tesvo::shell {

class IdleMemory : public QObject {
 public:
  explicit IdleMemory(QObject* parent);
  // Something happened that no input shows (a page load, a command from the page): not idle yet.
  void busy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer timer_;
};

}  // namespace tesvo::shell
