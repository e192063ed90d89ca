#pragma once
// What the editor needs from the instance it belongs to. The plug-in implements it; the
// editor and its life cycle know the instance only through it. Main thread only, except
// where said.
namespace iplug {
class IEditorHost;
}
namespace ondrel {

class OndrelSHM;

class EditorDelegate {
 public:
  // The instance's name as peers see it: at most 63 bytes, always terminated.
  virtual const char* InstanceName() const = 0;
  // A name the user chose (the rename prompt's answer).
  virtual void SetInstanceName(const char* name) = 0;

  // The followed peer's name as stored with the project ("" for none); it re-makes the
  // link by name after a reload.
  virtual const char* PersistedPeerName() const = 0;
  virtual void SetPersistedPeerName(const char* name) = 0;

  // A parameter's current (plain) value; 0 for an index the instance does not have.
  virtual double ParamValue(int index) const = 0;
  // One user gesture on a parameter: Begin once, Set for every new value, End once.
  // Set takes the plain value; the instance constrains it to the parameter's range/step.
  virtual void BeginParamGesture(int index) = 0;
  virtual void SetParamFromUI(int index, double plainValue) = 0;
  virtual void EndParamGesture(int index) = 0;

  // The instance's own record of the editor's size (points): the size the next editor
  // opens at.
  virtual void GetEditorSize(int& width, int& height) const = 0;
  virtual void StoreEditorSize(int width, int height) = 0;
  // The editor asks for a new size of its own: the host is asked to resize the view, and
  // the size the host is told (and the state keeps) becomes width x height.
  virtual void ResizeEditorFromUI(int width, int height) = 0;

  // Once per editor tick, a callback of the editor's own and never inside one of the host's
  // calls: the instance tells the host what it had to hold back meanwhile (the notice of a
  // state load, which must not reach a host from inside its own load).
  virtual void EditorTicked() = 0;

  // The host's services while a view exists (run loop, resize requests); null otherwise.
  virtual iplug::IEditorHost* EditorHost() const = 0;

  // The instance's registry client: peer list, link, scope history.
  virtual OndrelSHM& RegistryClient() = 0;

 protected:
  ~EditorDelegate() = default;
};

}  // namespace ondrel
