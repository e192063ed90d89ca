#pragma once
// How the plug-in makes, opens and ends its editor without knowing the editor object: it
// keeps the pointer this hands out and gives it back to DestroyEditor. Main thread only.
namespace ondrel {

class EditorDelegate;
class OndrelUI;

namespace editorhandle {

// Builds an editor for `instance` and opens it inside `parent` (the platform's window
// handle) at width x height points. Without a parent the editor makes a top-level window
// of its own, owns it and destroys it when it goes. *parentUsed receives the window the
// editor was opened in. The editor is returned even when its view could not be made: it
// is then inert until destroyed.
OndrelUI* OpenEditor(EditorDelegate& instance, void* parent, int width, int height,
                     void** parentUsed);

// Closes the editor (timer, view, windows) and frees it; null does nothing.
void DestroyEditor(OndrelUI* ui);

}  // namespace editorhandle

}  // namespace ondrel
