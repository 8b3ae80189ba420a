/*
 * Holds the shell's hooks into the toolkit: its lifecycle, power registration, the signed-in user,
 * and two replaceable functions, the update check and the program exit, each kept in a
 * function-local static. EndToolkitLifecycle undoes StartToolkitLifecycle: it deletes whatever
 * update form is set and clears the dialog hook.
 */
#include "app/startuphooks.h"

#include "db/powerconnections.h"
#include "progress/progressapp.h"
#include "progress/progresswindow.h"
#include "toolkit/dialogs.h"
#include "toolkit/vennictools.h"
#include "update/tfrmupdateprogram.h"
#include "update/updatecheck.h"

#include <QCoreApplication>
#include <utility>

namespace {

UpdateCheck &updateCheck()
{
    static UpdateCheck check;
    return check;
}

ExitFunction &exitFunction()
{
    static ExitFunction exit;
    return exit;
}

} // namespace

void StartToolkitLifecycle()
{
    StartToolkit();
    // No busy display may cover a message.
    SetBeforeDialogHook([] { HideProgress(true); });
    // Creates the update form only when none is set, so a form installed beforehand is kept.
    if (!UpdateProgram())
        SetUpdateProgram(new TfrmUpdateProgram);
}

void EndToolkitLifecycle()
{
    CloseProgressWindow();
    delete UpdateProgram();
    SetUpdateProgram(nullptr);
    SetBeforeDialogHook({});
    EndToolkit();
}

void RegisterPowerConnections(TVNConnection *database1, TVNConnection *lopnrDatabase)
{
    const QString owner = QStringLiteral("frmHalsoDekMain");
    RegisterForPowerEvents(database1, owner);
    RegisterForPowerEvents(lopnrDatabase, owner);
}

void SetSignedInUser(const QString &fullUsername)
{
    VennicUser().CurrentUserType = utOrdinary;
    VennicUser().FullUsername = fullUsername;
}

UpdateCheck SetUpdateCheck(UpdateCheck check)
{
    // Hands back the previous check, so that a caller can put it back later.
    return std::exchange(updateCheck(), std::move(check));
}

int CheckForNewExeFile(QString &path)
{
    // An empty installed check falls through to the toolkit's own check.
    if (updateCheck())
        return updateCheck()(path);
    return VNCheckForNewExeFile(path);
}

ExitFunction SetExitFunction(ExitFunction exit)
{
    return std::exchange(exitFunction(), std::move(exit));
}

void ExitProgram(int code)
{
    if (exitFunction())
        exitFunction()(code);
    else
        QCoreApplication::exit(code);
}
