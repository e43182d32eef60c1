// The window "Mirovanta screensaver more options" (kova-options --more): the
// show's further settings, beyond what the options window sets, as an
// ordinary dialog. It shows each value as stored (its default when it is
// not usable), and OK writes every one to the settings store, where the
// saver reads them.
//
// Each setting is one row of rows(): a value of the KOVA key and how it is
// shown. A check box for another on/off value is one more row.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "storage/ShowSettings.h"

class QDialogButtonBox;

class MoreOptions : public QDialog {
    Q_OBJECT
  public:
    struct Row {
        enum class Kind {
            // On (1) or off (0).
            Check,
            // A number from 0 to the value's max, in `unit`; 0 shows as
            // `zero`.
            Number,
            // One of `choices`, the first standing for 0.
            Choice,
        };
        const showSettings::Value& value;
        Kind kind;
        QString label;
        QString unit = {};
        QString zero = {};
        QStringList choices = {};
        // Shown as the row's tool tip.
        QString help = {};
        // What an arrow key or the spin box's arrows add or take, in `unit`.
        int step = 1;
        // Shown in the window under the control, for what the row needs
        // elsewhere to do anything.
        QString note = {};
    };
    // The window's rows, from the top.
    static const std::vector<Row>& rows();

    MoreOptions();

    // Writes what the window shows to the store and closes it; says why
    // and stays open when the store cannot be written.
    void accept() override;

  private:
    // Reads and writes one row's control.
    struct Field {
        std::function<std::uint32_t()> get;
        std::function<void(std::uint32_t)> set;
    };
    std::vector<Field> fields_;
};
