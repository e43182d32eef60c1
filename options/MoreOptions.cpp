/*
 * Builds the dialog from one table of settings and writes the values back to the store on OK. The
 * constructor turns each row into a control and appends a getter and setter pair to fields_,
 * filling the control from the stored value at once. accept() then walks fields_ and rows() by the
 * same index, so entry i of one must always belong to entry i of the other. Cancel goes to
 * reject() and writes nothing.
 */
#include "options/MoreOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>
#include <string>

#include "Registry.h"
#include "storage/basRegistry.h"

const std::vector<MoreOptions::Row>& MoreOptions::rows() {
    using Kind = Row::Kind;
    // Built on the first call and kept, so the texts stay in the language tr() gives at that
    // moment. Row order is also the order on screen.
    static const std::vector<Row> table = {
        {showSettings::Order,
         Kind::Check,
         tr("Shuffle the pictures"),
         {},
         {},
         {},
         tr("Every picture once a round, in a new order each round")},
        {showSettings::Subfolders,
         Kind::Check,
         tr("Also show the pictures in subfolders"),
         {},
         {},
         {},
         tr("Every folder below the picture folder, hidden ones left out")},
        {showSettings::EachMonitor,
         Kind::Check,
         tr("A picture of its own on each monitor"),
         {},
         {},
         {},
         tr("Each monitor shows the next picture of the list in turn")},
        {showSettings::Transition,
         Kind::Number,
         tr("Fade in over:"),
         tr(" ms"),
         tr("No fade"),
         {},
         tr("How long the next picture takes to fade in; 0 changes at once")},
        {showSettings::Captions,
         Kind::Choice,
         tr("Captions:"),
         {},
         {},
         {tr("None"), tr("File name"), tr("File name and date taken")},
         tr("Shown in a lower corner of the picture's monitor")},
        {showSettings::BlankAfter,
         Kind::Number,
         tr("Blank the screen after:"),
         tr(" s"),
         tr("Never"),
         {},
         tr("Then the screen is black and the monitors sleep until input")},
        {showSettings::LoginPassword,
         Kind::Check,
         tr("Use my login password"),
         {},
         {},
         {},
         tr("With \"Enable password\" ticked in the options window, the screen is unlocked "
            "with the password you log in with")},
    };
    return table;
}

MoreOptions::MoreOptions() {
    setWindowTitle(tr("Mirovanta screensaver more options"));
    auto* form = new QFormLayout;
    // Every value from one reading of the store.
    const platform::RegistrySnapshot reading;
    // Each pass must push exactly one field, even for a new kind of control, or accept() would
    // store values under the wrong names.
    for (const Row& row : rows()) {
        QWidget* control = nullptr;
        Field field;
        switch (row.kind) {
            case Row::Kind::Check: {
                auto* box = new QCheckBox(row.label);
                // Only a stored 1 ticks the box; any other number shows it unticked and is written
                // back as 0 on OK.
                field = {[box] { return box->isChecked() ? 1u : 0u; },
                         [box](std::uint32_t v) { box->setChecked(v == 1); }};
                form->addRow(box);
                control = box;
                break;
            }
            case Row::Kind::Number: {
                auto* spin = new QSpinBox;
                // QSpinBox clamps what it is given to this range, so the row's maximum has to fit
                // an int.
                spin->setRange(0, static_cast<int>(row.value.max));
                spin->setSuffix(row.unit);
                // Qt shows this text in place of the number at the minimum, here 0: the fade row
                // reads "No fade" at 0 and "500 ms" at 500.
                spin->setSpecialValueText(row.zero);
                spin->setAccelerated(true);
                field = {[spin] { return static_cast<std::uint32_t>(spin->value()); },
                         [spin](std::uint32_t v) { spin->setValue(static_cast<int>(v)); }};
                form->addRow(row.label, spin);
                control = spin;
                break;
            }
            case Row::Kind::Choice: {
                auto* choice = new QComboBox;
                choice->addItems(row.choices);
                // The position in the list is the stored value: "File name and date taken" is
                // index 2 and is saved as 2. Reordering the choices would change what saved
                // settings mean.
                field = {
                    [choice] { return static_cast<std::uint32_t>(choice->currentIndex()); },
                    [choice](std::uint32_t v) { choice->setCurrentIndex(static_cast<int>(v)); }};
                form->addRow(row.label, choice);
                control = choice;
                break;
            }
        }
        control->setToolTip(row.help);
        field.set(showSettings::read(row.value));
        fields_.push_back(std::move(field));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &MoreOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MoreOptions::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Holds the dialog at its size hint, so it can't be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Writes every row, changed or not, as decimal text. An exception stops the loop, leaves the later
// rows unwritten and keeps the dialog open with its entries, since QDialog::accept() is reached
// only after the last write.
void MoreOptions::accept() {
    try {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            basRegistry::SetValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey,
                                  rows()[i].value.name, std::to_string(fields_[i].get()));
        }
    } catch (const std::exception& e) {
        QMessageBox::warning(
            this, windowTitle(),
            tr("The settings could not be saved: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    QDialog::accept();
}
