#pragma once

#include <QMainWindow>

namespace marlevo {

// The program's only window; the application library fills its centre.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace marlevo
