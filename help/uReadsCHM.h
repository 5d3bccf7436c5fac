// The help viewer for compiled HTML help files and the tester that keeps the toolkit's
// WinHelp viewer out of the way. Set up at program start-up, taken down at its end.
#pragma once

// Creates the viewer, registers it with the help system, installs it as selector and puts
// the tester into WinHelpGate. Called first thing in main, before the application starts.
void InitializeReadsCHM();
// Releases the viewer's registration. Called when the message loop has ended.
void FinalizeReadsCHM();
