// The program's start-up: the application title, then the four windows in
// their order, the main window first.
#pragma once

// Sets the title and creates Form1 (the main window, still hidden), then
// Form2, Form3 and Form4, all hidden. Needs a QApplication.
void CreateForms();
// Destroys the four windows (at the end of the run, or between tests).
void DestroyForms();
// The whole start-up but the event loop: CreateForms, then Form1 shown.
void StartUp();
