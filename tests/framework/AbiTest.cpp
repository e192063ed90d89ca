// The binary interface, checked against an independent set of C declarations of the same
// ABI (DISTRHO's "travesty"): every interface id byte for byte, every method's vtable
// slot, every record's size and field offsets, the constants, and finally a host written
// only against those C declarations driving the built probe bundle.
#include "framework/vst3/Interfaces.h"

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/view.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "probe/ProbeDiag.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// ---- Interface ids ------------------------------------------------------------------------

struct IidRow {
  // Printed when a row fails, so the mismatch can be traced to an interface without counting rows.
  const char* name;
  // Points straight at the interface's static 16-byte id. It is plain char, while the C side uses
  // uint8_t, so the two sides need a common type before they are compared.
  const char* ours;
  const uint8_t* theirs;
};

// Puts the id from our headers beside the C declaration's id for the same interface and compares
// the 16 raw bytes. A host looks interfaces up by these bytes, so one wrong byte would make
// queryInterface refuse an interface that is in fact implemented.
TEST(Abi, EveryInterfaceIdMatchesByteForByte) {
  const IidRow rows[] = {
      {"FUnknown", FUnknown::iid, v3_funknown_iid},
      {"IPluginBase", IPluginBase::iid, v3_plugin_base_iid},
      {"IPluginFactory", IPluginFactory::iid, v3_plugin_factory_iid},
      {"IPluginFactory2", IPluginFactory2::iid, v3_plugin_factory_2_iid},
      {"IPluginFactory3", IPluginFactory3::iid, v3_plugin_factory_3_iid},
      {"IComponent", IComponent::iid, v3_component_iid},
      {"IAudioProcessor", IAudioProcessor::iid, v3_audio_processor_iid},
      {"IProcessContextRequirements", IProcessContextRequirements::iid,
       v3_process_context_requirements_iid},
      {"IEditController", IEditController::iid, v3_edit_controller_iid},
      {"IComponentHandler", IComponentHandler::iid, v3_component_handler_iid},
      {"IBStream", IBStream::iid, v3_bstream_iid},
      {"IParamValueQueue", IParamValueQueue::iid, v3_param_value_queue_iid},
      {"IParameterChanges", IParameterChanges::iid, v3_param_changes_iid},
      {"IEventList", IEventList::iid, v3_event_list_iid},
      {"IPlugView", IPlugView::iid, v3_plugin_view_iid},
      {"IPlugFrame", IPlugFrame::iid, v3_plugin_frame_iid},
      {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
       v3_plugin_view_content_scale_iid},
      {"IRunLoop", Linux::IRunLoop::iid, v3_run_loop_iid},
      {"ITimerHandler", Linux::ITimerHandler::iid, v3_timer_handler_iid},
      {"IEventHandler", Linux::IEventHandler::iid, v3_event_handler_iid},
  };
  for (const auto& r : rows) {
    // Both ids are copied into uint8_t vectors. Where char is signed, a byte such as 0xA0 would
    // otherwise read as -96 on our side and 160 on theirs. Comparing vectors also makes gtest
    // print both byte sequences on a failure, which memcmp would not.
    std::vector<uint8_t> ours(r.ours, r.ours + 16), theirs(r.theirs, r.theirs + 16);
    EXPECT_EQ(ours, theirs) << r.name;
  }
  // Distinct interfaces must never share an id (a copy-paste slip would).
  for (size_t i = 0; i < std::size(rows); ++i)
    for (size_t j = i + 1; j < std::size(rows); ++j)
      EXPECT_NE(0, std::memcmp(rows[i].ours, rows[j].ours, 16))
          << rows[i].name << " vs " << rows[j].name;
}

// An id given as four 32-bit words is stored with the most significant byte of each word first,
// whatever the CPU's own byte order: 0x01020304 becomes 1, 2, 3, 4. A plain memcpy of the words on
// a little-endian machine would give 4, 3, 2, 1 and fail here.
TEST(Abi, FuidConvertsBothWaysInPlatformByteOrder) {
  const FUID f(0x01020304, 0xA0B0C0D0, 0x11223344, 0xFFEEDDCC);
  // All sixteen input bytes differ from one another, so a swap within a word or between words
  // cannot go unnoticed.
  TUID t;
  f.ToTUID(t);
  const uint8_t expected[16] = {1,    2,    3,    4,    0xA0, 0xB0, 0xC0, 0xD0,
                                0x11, 0x22, 0x33, 0x44, 0xFF, 0xEE, 0xDD, 0xCC};
  EXPECT_EQ(0, std::memcmp(t, expected, 16));
  // The way back must rebuild the same four words, otherwise ids compared as FUID and ids compared
  // as raw bytes could disagree.
  EXPECT_TRUE(FUID::FromTUID(t) == f);
}

// ---- Vtable slots -------------------------------------------------------------------------

// On the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset
// of its slot in the vtable (and a zero this-adjustment).
template <typename PMF>
long SlotOf(PMF pmf) {
  // Mirrors the two words of a member function pointer: the encoded slot or address, then the
  // adjustment added to this before the call.
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  // Guards the memcpy below: if the compiler represented member pointers in another size, the copy
  // would read or leave behind the wrong bytes. The build stops instead.
  static_assert(sizeof(pmf) == sizeof(rep));
  std::memcpy(&rep, &pmf, sizeof rep);
  // An even first word is the plain address of a non-virtual function, and a nonzero adjustment
  // means the method sits in a base at another offset. The -1 returned can equal no expected
  // offset, as those start at 0, so the row fails under its own name.
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;  // not a virtual slot of this class
  // Taking the 1 off leaves a byte offset, not an index. With 8-byte pointers the third method of
  // an interface is encoded as 17 and gives 16, which compares directly with offsetof in a C
  // table.
  return static_cast<long>(rep.ptr - 1);
}

// One method's position as seen from both sides, in bytes from the start of the vtable.
struct SlotRow {
  const char* name;
  long ours;
  long theirs;
};

// Where each interface's own methods start in its vtable: after those of its bases.
constexpr long kAfterUnknown = sizeof(v3_funknown);
// With 8-byte pointers the three FUnknown methods take 24 bytes and the two IPluginBase methods
// 16, so interfaces derived from IPluginBase start their own methods at 40.
constexpr long kAfterBase = kAfterUnknown + sizeof(v3_plugin_base);
// The factory versions form a chain of bases. The four IPluginFactory methods follow the 24 bytes
// of FUnknown, which puts the first IPluginFactory2 method at 56.
constexpr long kAfterFactory = kAfterUnknown + sizeof(v3_plugin_factory);
// IPluginFactory2 adds a single method, so the IPluginFactory3 methods start 8 bytes later, at 64.
constexpr long kAfterFactory2 = kAfterFactory + sizeof(v3_plugin_factory_2);

// Builds a SlotRow from a C++ method and the C field that should match it. The C struct holds just
// the methods its interface adds, so base supplies the bytes taken by the inherited ones. For
// IComponent::getBusCount, the third method of its own table, that is 40 + 16 = 56. A method
// renamed or removed on either side fails to compile.
#define ROW(Cls, method, base, CStruct, cfield)                 \
  SlotRow {                                                     \
#Cls "::" #method, SlotOf(&Cls::method),                    \
        (base) + static_cast < long>(offsetof(CStruct, cfield)) \
  }

// Compares the offsets row by row with EXPECT, so one run reports each misplaced method rather
// than stopping at the first. The size check relies on the C struct holding nothing but function
// pointers: its size divided by the pointer size is the number of methods, for example 24 / 8 = 3
// for FUnknown.
void CheckSlots(const std::vector<SlotRow>& rows, size_t cStructSize, const char* what) {
  for (const auto& r : rows) EXPECT_EQ(r.ours, r.theirs) << r.name;
  // Every method of the C table is covered by a row: none forgotten, none extra.
  EXPECT_EQ(rows.size(), cStructSize / sizeof(void*)) << what;
}

// The slots checked here carry the other tests: their base offsets are computed from the sizes of
// these two C tables, so a mistake at this level would shift the methods of derived interfaces
// too.
TEST(Abi, UnknownAndPluginBaseSlots) {
  CheckSlots(
      {ROW(FUnknown, queryInterface, 0, v3_funknown, query_interface),
       ROW(FUnknown, addRef, 0, v3_funknown, ref), ROW(FUnknown, release, 0, v3_funknown, unref)},
      sizeof(v3_funknown), "FUnknown");
  CheckSlots({ROW(IPluginBase, initialize, kAfterUnknown, v3_plugin_base, initialize),
              ROW(IPluginBase, terminate, kAfterUnknown, v3_plugin_base, terminate)},
             sizeof(v3_plugin_base), "IPluginBase");
}

// Hosts reach the newer factory calls through the same vtable as the old ones, so the order of the
// three versions matters as much as the order within each. Each group uses the end of the previous
// version as its base.
TEST(Abi, FactorySlots) {
  CheckSlots(
      {ROW(IPluginFactory, getFactoryInfo, kAfterUnknown, v3_plugin_factory, get_factory_info),
       ROW(IPluginFactory, countClasses, kAfterUnknown, v3_plugin_factory, num_classes),
       ROW(IPluginFactory, getClassInfo, kAfterUnknown, v3_plugin_factory, get_class_info),
       ROW(IPluginFactory, createInstance, kAfterUnknown, v3_plugin_factory, create_instance)},
      sizeof(v3_plugin_factory), "IPluginFactory");
  // A single method, expected directly after the four of the first version.
  CheckSlots(
      {ROW(IPluginFactory2, getClassInfo2, kAfterFactory, v3_plugin_factory_2, get_class_info_2)},
      sizeof(v3_plugin_factory_2), "IPluginFactory2");
  CheckSlots(
      {ROW(IPluginFactory3, getClassInfoUnicode, kAfterFactory2, v3_plugin_factory_3,
           get_class_info_utf16),
       ROW(IPluginFactory3, setHostContext, kAfterFactory2, v3_plugin_factory_3, set_host_context)},
      sizeof(v3_plugin_factory_3), "IPluginFactory3");
}

// The two interfaces have different bases: IComponent inherits initialize and terminate from
// IPluginBase and so starts after them, while IAudioProcessor derives straight from FUnknown.
// Using the wrong base constant would shift the whole group by two slots, 16 bytes.
TEST(Abi, ComponentAndProcessorSlots) {
  CheckSlots(
      {ROW(IComponent, getControllerClassId, kAfterBase, v3_component, get_controller_class_id),
       ROW(IComponent, setIoMode, kAfterBase, v3_component, set_io_mode),
       ROW(IComponent, getBusCount, kAfterBase, v3_component, get_bus_count),
       ROW(IComponent, getBusInfo, kAfterBase, v3_component, get_bus_info),
       ROW(IComponent, getRoutingInfo, kAfterBase, v3_component, get_routing_info),
       ROW(IComponent, activateBus, kAfterBase, v3_component, activate_bus),
       ROW(IComponent, setActive, kAfterBase, v3_component, set_active),
       ROW(IComponent, setState, kAfterBase, v3_component, set_state),
       ROW(IComponent, getState, kAfterBase, v3_component, get_state)},
      sizeof(v3_component), "IComponent");
  CheckSlots(
      {ROW(IAudioProcessor, setBusArrangements, kAfterUnknown, v3_audio_processor,
           set_bus_arrangements),
       ROW(IAudioProcessor, getBusArrangement, kAfterUnknown, v3_audio_processor,
           get_bus_arrangement),
       ROW(IAudioProcessor, canProcessSampleSize, kAfterUnknown, v3_audio_processor,
           can_process_sample_size),
       ROW(IAudioProcessor, getLatencySamples, kAfterUnknown, v3_audio_processor,
           get_latency_samples),
       ROW(IAudioProcessor, setupProcessing, kAfterUnknown, v3_audio_processor, setup_processing),
       ROW(IAudioProcessor, setProcessing, kAfterUnknown, v3_audio_processor, set_processing),
       ROW(IAudioProcessor, process, kAfterUnknown, v3_audio_processor, process),
       ROW(IAudioProcessor, getTailSamples, kAfterUnknown, v3_audio_processor, get_tail_samples)},
      sizeof(v3_audio_processor), "IAudioProcessor");
  // With one method the size check still counts: it would catch a second method appearing in the C
  // table.
  CheckSlots({ROW(IProcessContextRequirements, getProcessContextRequirements, kAfterUnknown,
                  v3_process_context_requirements, get_process_context_requirements)},
             sizeof(v3_process_context_requirements), "IProcessContextRequirements");
  // This interface and the next three are implemented by the host and called by the plug-in. A
  // wrong slot here would make our code call the wrong host function rather than the other way
  // round.
  CheckSlots(
      {ROW(IParamValueQueue, getParameterId, kAfterUnknown, v3_param_value_queue, get_param_id),
       ROW(IParamValueQueue, getPointCount, kAfterUnknown, v3_param_value_queue, get_point_count),
       ROW(IParamValueQueue, getPoint, kAfterUnknown, v3_param_value_queue, get_point),
       ROW(IParamValueQueue, addPoint, kAfterUnknown, v3_param_value_queue, add_point)},
      sizeof(v3_param_value_queue), "IParamValueQueue");
  CheckSlots(
      {ROW(IParameterChanges, getParameterCount, kAfterUnknown, v3_param_changes, get_param_count),
       ROW(IParameterChanges, getParameterData, kAfterUnknown, v3_param_changes, get_param_data),
       ROW(IParameterChanges, addParameterData, kAfterUnknown, v3_param_changes, add_param_data)},
      sizeof(v3_param_changes), "IParameterChanges");
  CheckSlots({ROW(IEventList, getEventCount, kAfterUnknown, v3_event_list, get_event_count),
              ROW(IEventList, getEvent, kAfterUnknown, v3_event_list, get_event),
              ROW(IEventList, addEvent, kAfterUnknown, v3_event_list, add_event)},
             sizeof(v3_event_list), "IEventList");
  // The hand-built stream further down relies on this order, since the plug-in calls its C table
  // as if it were an IBStream vtable.
  CheckSlots({ROW(IBStream, read, kAfterUnknown, v3_bstream, read),
              ROW(IBStream, write, kAfterUnknown, v3_bstream, write),
              ROW(IBStream, seek, kAfterUnknown, v3_bstream, seek),
              ROW(IBStream, tell, kAfterUnknown, v3_bstream, tell)},
             sizeof(v3_bstream), "IBStream");
}

// IEditController also derives from IPluginBase. It repeats the names setState and getState from
// IComponent, but in its own slots: setState is the second method here, at 40 + 8 = 48. Its last
// method, createView, is the thirteenth and sits at 40 + 96 = 136.
TEST(Abi, ControllerSlots) {
  CheckSlots(
      {ROW(IEditController, setComponentState, kAfterBase, v3_edit_controller, set_component_state),
       ROW(IEditController, setState, kAfterBase, v3_edit_controller, set_state),
       ROW(IEditController, getState, kAfterBase, v3_edit_controller, get_state),
       ROW(IEditController, getParameterCount, kAfterBase, v3_edit_controller, get_parameter_count),
       ROW(IEditController, getParameterInfo, kAfterBase, v3_edit_controller, get_parameter_info),
       ROW(IEditController, getParamStringByValue, kAfterBase, v3_edit_controller,
           get_parameter_string_for_value),
       ROW(IEditController, getParamValueByString, kAfterBase, v3_edit_controller,
           get_parameter_value_for_string),
       ROW(IEditController, normalizedParamToPlain, kAfterBase, v3_edit_controller,
           normalised_parameter_to_plain),
       ROW(IEditController, plainParamToNormalized, kAfterBase, v3_edit_controller,
           plain_parameter_to_normalised),
       ROW(IEditController, getParamNormalized, kAfterBase, v3_edit_controller,
           get_parameter_normalised),
       ROW(IEditController, setParamNormalized, kAfterBase, v3_edit_controller,
           set_parameter_normalised),
       ROW(IEditController, setComponentHandler, kAfterBase, v3_edit_controller,
           set_component_handler),
       ROW(IEditController, createView, kAfterBase, v3_edit_controller, create_view)},
      sizeof(v3_edit_controller), "IEditController");
  // The handler is the host's side of parameter editing and derives from FUnknown, hence the
  // smaller base than for the controller above.
  CheckSlots(
      {ROW(IComponentHandler, beginEdit, kAfterUnknown, v3_component_handler, begin_edit),
       ROW(IComponentHandler, performEdit, kAfterUnknown, v3_component_handler, perform_edit),
       ROW(IComponentHandler, endEdit, kAfterUnknown, v3_component_handler, end_edit),
       ROW(IComponentHandler, restartComponent, kAfterUnknown, v3_component_handler,
           restart_component)},
      sizeof(v3_component_handler), "IComponentHandler");
}

// Covers both directions of the editor's traffic: the host calls the view and the two handlers,
// while the plug-in calls the frame and the run loop. All of them start right after FUnknown.
TEST(Abi, ViewFrameAndRunLoopSlots) {
  CheckSlots(
      {ROW(IPlugView, isPlatformTypeSupported, kAfterUnknown, v3_plugin_view,
           is_platform_type_supported),
       ROW(IPlugView, attached, kAfterUnknown, v3_plugin_view, attached),
       ROW(IPlugView, removed, kAfterUnknown, v3_plugin_view, removed),
       ROW(IPlugView, onWheel, kAfterUnknown, v3_plugin_view, on_wheel),
       ROW(IPlugView, onKeyDown, kAfterUnknown, v3_plugin_view, on_key_down),
       ROW(IPlugView, onKeyUp, kAfterUnknown, v3_plugin_view, on_key_up),
       ROW(IPlugView, getSize, kAfterUnknown, v3_plugin_view, get_size),
       ROW(IPlugView, onSize, kAfterUnknown, v3_plugin_view, on_size),
       ROW(IPlugView, onFocus, kAfterUnknown, v3_plugin_view, on_focus),
       ROW(IPlugView, setFrame, kAfterUnknown, v3_plugin_view, set_frame),
       ROW(IPlugView, canResize, kAfterUnknown, v3_plugin_view, can_resize),
       ROW(IPlugView, checkSizeConstraint, kAfterUnknown, v3_plugin_view, check_size_constraint)},
      sizeof(v3_plugin_view), "IPlugView");
  CheckSlots({ROW(IPlugFrame, resizeView, kAfterUnknown, v3_plugin_frame, resize_view)},
             sizeof(v3_plugin_frame), "IPlugFrame");
  CheckSlots({ROW(IPlugViewContentScaleSupport, setContentScaleFactor, kAfterUnknown,
                  v3_plugin_view_content_scale, set_content_scale_factor)},
             sizeof(v3_plugin_view_content_scale), "IPlugViewContentScaleSupport");
  // Registering and unregistering have neighbouring slots for handlers and for timers. Mixing up a
  // pair would compile without complaint and show up as timers that do not start or handlers that
  // outlive their owner.
  CheckSlots({ROW(Linux::IRunLoop, registerEventHandler, kAfterUnknown, v3_run_loop,
                  register_event_handler),
              ROW(Linux::IRunLoop, unregisterEventHandler, kAfterUnknown, v3_run_loop,
                  unregister_event_handler),
              ROW(Linux::IRunLoop, registerTimer, kAfterUnknown, v3_run_loop, register_timer),
              ROW(Linux::IRunLoop, unregisterTimer, kAfterUnknown, v3_run_loop, unregister_timer)},
             sizeof(v3_run_loop), "IRunLoop");
  CheckSlots({ROW(Linux::ITimerHandler, onTimer, kAfterUnknown, v3_timer_handler, on_timer)},
             sizeof(v3_timer_handler), "ITimerHandler");
  CheckSlots({ROW(Linux::IEventHandler, onFDIsSet, kAfterUnknown, v3_event_handler, on_fd_is_set)},
             sizeof(v3_event_handler), "IEventHandler");
}

// ---- Records --------------------------------------------------------------------------------

struct FieldRow {
  // Names the record and field, or carries "sizeof" and the record, so that a failure message
  // stands on its own.
  const char* name;
  size_t ours;
  size_t theirs;
};
// Pairs the byte offset of one of our fields with that of its C counterpart. The names differ
// between the two sides, so the pairing is written out by hand. It compares positions and says
// nothing about the fields' types.
#define FIELD(Ours, fo, Theirs, ft) \
  FieldRow { #Ours "." #fo, offsetof(Ours, fo), offsetof(Theirs, ft) }
// Offsets alone do not show what follows the last listed field. Comparing the total size catches
// an extra member or different padding at the end, which matters where records lie in arrays or
// are filled in by the other side.
#define SIZE(Ours, Theirs) \
  FieldRow { "sizeof " #Ours, sizeof(Ours), sizeof(Theirs) }

// Host and plug-in pass these structs by pointer across the library boundary, so each side reads
// the other's memory by offset. A field that moved would not crash at once but deliver wrong
// values, such as a tempo read from the bytes of a bar position.
TEST(Abi, RecordLayoutsMatch) {
  const FieldRow rows[] = {
      SIZE(PFactoryInfo, v3_factory_info),
      FIELD(PFactoryInfo, vendor, v3_factory_info, vendor),
      FIELD(PFactoryInfo, url, v3_factory_info, url),
      FIELD(PFactoryInfo, email, v3_factory_info, email),
      FIELD(PFactoryInfo, flags, v3_factory_info, flags),
      SIZE(PClassInfo, v3_class_info),
      FIELD(PClassInfo, cid, v3_class_info, class_id),
      FIELD(PClassInfo, cardinality, v3_class_info, cardinality),
      FIELD(PClassInfo, category, v3_class_info, category),
      FIELD(PClassInfo, name, v3_class_info, name),
      SIZE(PClassInfo2, v3_class_info_2),
      FIELD(PClassInfo2, cid, v3_class_info_2, class_id),
      FIELD(PClassInfo2, cardinality, v3_class_info_2, cardinality),
      FIELD(PClassInfo2, category, v3_class_info_2, category),
      FIELD(PClassInfo2, name, v3_class_info_2, name),
      FIELD(PClassInfo2, classFlags, v3_class_info_2, class_flags),
      FIELD(PClassInfo2, subCategories, v3_class_info_2, sub_categories),
      FIELD(PClassInfo2, vendor, v3_class_info_2, vendor),
      FIELD(PClassInfo2, version, v3_class_info_2, version),
      FIELD(PClassInfo2, sdkVersion, v3_class_info_2, sdk_version),
      SIZE(PClassInfoW, v3_class_info_3),
      FIELD(PClassInfoW, cid, v3_class_info_3, class_id),
      FIELD(PClassInfoW, cardinality, v3_class_info_3, cardinality),
      FIELD(PClassInfoW, category, v3_class_info_3, category),
      FIELD(PClassInfoW, name, v3_class_info_3, name),
      FIELD(PClassInfoW, classFlags, v3_class_info_3, class_flags),
      FIELD(PClassInfoW, subCategories, v3_class_info_3, sub_categories),
      FIELD(PClassInfoW, vendor, v3_class_info_3, vendor),
      FIELD(PClassInfoW, version, v3_class_info_3, version),
      FIELD(PClassInfoW, sdkVersion, v3_class_info_3, sdk_version),
      SIZE(BusInfo, v3_bus_info),
      FIELD(BusInfo, mediaType, v3_bus_info, media_type),
      FIELD(BusInfo, direction, v3_bus_info, direction),
      FIELD(BusInfo, channelCount, v3_bus_info, channel_count),
      FIELD(BusInfo, name, v3_bus_info, bus_name),
      FIELD(BusInfo, busType, v3_bus_info, bus_type),
      FIELD(BusInfo, flags, v3_bus_info, flags),
      SIZE(RoutingInfo, v3_routing_info),
      FIELD(RoutingInfo, mediaType, v3_routing_info, media_type),
      FIELD(RoutingInfo, busIndex, v3_routing_info, bus_idx),
      FIELD(RoutingInfo, channel, v3_routing_info, channel),
      SIZE(ProcessSetup, v3_process_setup),
      FIELD(ProcessSetup, processMode, v3_process_setup, process_mode),
      FIELD(ProcessSetup, symbolicSampleSize, v3_process_setup, symbolic_sample_size),
      FIELD(ProcessSetup, maxSamplesPerBlock, v3_process_setup, max_block_size),
      FIELD(ProcessSetup, sampleRate, v3_process_setup, sample_rate),
      SIZE(AudioBusBuffers, v3_audio_bus_buffers),
      FIELD(AudioBusBuffers, numChannels, v3_audio_bus_buffers, num_channels),
      FIELD(AudioBusBuffers, silenceFlags, v3_audio_bus_buffers, channel_silence_bitset),
      FIELD(AudioBusBuffers, channelBuffers32, v3_audio_bus_buffers, channel_buffers_32),
      FIELD(AudioBusBuffers, channelBuffers64, v3_audio_bus_buffers, channel_buffers_64),
      SIZE(ProcessData, v3_process_data),
      FIELD(ProcessData, processMode, v3_process_data, process_mode),
      FIELD(ProcessData, symbolicSampleSize, v3_process_data, symbolic_sample_size),
      FIELD(ProcessData, numSamples, v3_process_data, nframes),
      FIELD(ProcessData, numInputs, v3_process_data, num_input_buses),
      FIELD(ProcessData, numOutputs, v3_process_data, num_output_buses),
      FIELD(ProcessData, inputs, v3_process_data, inputs),
      FIELD(ProcessData, outputs, v3_process_data, outputs),
      FIELD(ProcessData, inputParameterChanges, v3_process_data, input_params),
      FIELD(ProcessData, outputParameterChanges, v3_process_data, output_params),
      FIELD(ProcessData, inputEvents, v3_process_data, input_events),
      FIELD(ProcessData, outputEvents, v3_process_data, output_events),
      FIELD(ProcessData, processContext, v3_process_data, ctx),
      SIZE(ProcessContext, v3_process_context),
      FIELD(ProcessContext, state, v3_process_context, state),
      FIELD(ProcessContext, sampleRate, v3_process_context, sample_rate),
      FIELD(ProcessContext, projectTimeSamples, v3_process_context, project_time_in_samples),
      FIELD(ProcessContext, systemTime, v3_process_context, system_time_ns),
      FIELD(ProcessContext, continousTimeSamples, v3_process_context, continuous_time_in_samples),
      FIELD(ProcessContext, projectTimeMusic, v3_process_context, project_time_quarters),
      FIELD(ProcessContext, barPositionMusic, v3_process_context, bar_position_quarters),
      FIELD(ProcessContext, cycleStartMusic, v3_process_context, cycle_start_quarters),
      FIELD(ProcessContext, cycleEndMusic, v3_process_context, cycle_end_quarters),
      FIELD(ProcessContext, tempo, v3_process_context, bpm),
      FIELD(ProcessContext, timeSigNumerator, v3_process_context, time_sig_numerator),
      FIELD(ProcessContext, timeSigDenominator, v3_process_context, time_sig_denom),
      FIELD(ProcessContext, chord, v3_process_context, chord),
      FIELD(ProcessContext, smpteOffsetSubframes, v3_process_context, smpte_offset_subframes),
      FIELD(ProcessContext, frameRate, v3_process_context, frame_rate),
      FIELD(ProcessContext, samplesToNextClock, v3_process_context, samples_to_next_clock),
      SIZE(ParameterInfo, v3_param_info),
      FIELD(ParameterInfo, id, v3_param_info, param_id),
      FIELD(ParameterInfo, title, v3_param_info, title),
      FIELD(ParameterInfo, shortTitle, v3_param_info, short_title),
      FIELD(ParameterInfo, units, v3_param_info, units),
      FIELD(ParameterInfo, stepCount, v3_param_info, step_count),
      FIELD(ParameterInfo, defaultNormalizedValue, v3_param_info, default_normalised_value),
      FIELD(ParameterInfo, unitId, v3_param_info, unit_id),
      FIELD(ParameterInfo, flags, v3_param_info, flags),
      SIZE(ViewRect, v3_view_rect),
      FIELD(ViewRect, left, v3_view_rect, left),
      FIELD(ViewRect, top, v3_view_rect, top),
      FIELD(ViewRect, right, v3_view_rect, right),
      FIELD(ViewRect, bottom, v3_view_rect, bottom),
      SIZE(NoteOnEvent, v3_event_note_on),
      SIZE(NoteOffEvent, v3_event_note_off),
      SIZE(DataEvent, v3_event_data),
      FIELD(Event, busIndex, v3_event, bus_index),
      FIELD(Event, sampleOffset, v3_event, sample_offset),
      FIELD(Event, ppqPosition, v3_event, ppq_position),
      FIELD(Event, flags, v3_event, flags),
      FIELD(Event, type, v3_event, type),
      FIELD(Event, noteOn, v3_event, note_on),
  };
  // The rows are compared in one loop after the table is built, so a field of the wrong width
  // shows as a run of failures beginning at the field after it.
  for (const auto& r : rows) EXPECT_EQ(r.ours, r.theirs) << r.name;
  // The C declarations leave the type id out of the note-expression text event; the
  // published record has it (type id, note id, length, text pointer: 24 bytes), which
  // makes Event 48 bytes. Ours must never be smaller than what a host copies into it.
  EXPECT_EQ(sizeof(Event), 48u);
  // This is an inequality because the two sizes are allowed to differ in one direction: a larger
  // record of ours still has room for the C version, a smaller one would be overrun.
  EXPECT_GE(sizeof(Event), sizeof(v3_event));
}

// Both sides are widened to long long so that enums, signed result codes and bit flags fit in one
// table and are compared by value. These numbers cross the binary boundary unchecked, so a wrong
// one would be taken for a different result, bus type or flag.
TEST(Abi, ConstantsMatch) {
  const std::pair<long long, long long> rows[] = {
      {kNoInterface, V3_NO_INTERFACE},
      {kResultOk, V3_OK},
      {kResultTrue, V3_TRUE},
      {kResultFalse, V3_FALSE},
      {kInvalidArgument, V3_INVALID_ARG},
      {kNotImplemented, V3_NOT_IMPLEMENTED},
      {kInternalError, V3_INTERNAL_ERR},
      {kNotInitialized, V3_NOT_INITIALIZED},
      {kOutOfMemory, V3_NOMEM},
      {PFactoryInfo::kUnicode, 0x10},
      {kAudio, V3_AUDIO},
      {kEvent, V3_EVENT},
      {kInput, V3_INPUT},
      {kOutput, V3_OUTPUT},
      {kMain, V3_MAIN},
      {kAux, V3_AUX},
      {BusInfo::kDefaultActive, V3_DEFAULT_ACTIVE},
      {BusInfo::kIsControlVoltage, V3_IS_CONTROL_VOLTAGE},
      {kSimple, V3_SIMPLE},
      {kAdvanced, V3_ADVANCED},
      {kOfflineProcessing, V3_OFFLINE_PROCESSING},
      {kRealtime, V3_REALTIME},
      {kPrefetch, V3_PREFETCH},
      {kOffline, V3_OFFLINE},
      {kSample32, V3_SAMPLE_32},
      {kSample64, V3_SAMPLE_64},
      {SpeakerArr::kSpeakerL, V3_SPEAKER_L},
      {SpeakerArr::kSpeakerR, V3_SPEAKER_R},
      {SpeakerArr::kSpeakerM, V3_SPEAKER_M},
      {ParameterInfo::kCanAutomate, V3_PARAM_CAN_AUTOMATE},
      {ParameterInfo::kIsReadOnly, V3_PARAM_READ_ONLY},
      {ParameterInfo::kIsWrapAround, V3_PARAM_WRAP_AROUND},
      {ParameterInfo::kIsList, V3_PARAM_IS_LIST},
      {ParameterInfo::kIsHidden, V3_PARAM_IS_HIDDEN},
      {ParameterInfo::kIsProgramChange, V3_PARAM_PROGRAM_CHANGE},
      {ParameterInfo::kIsBypass, V3_PARAM_IS_BYPASS},
      {IBStream::kIBSeekSet, V3_SEEK_SET},
      {IBStream::kIBSeekCur, V3_SEEK_CUR},
      {IBStream::kIBSeekEnd, V3_SEEK_END},
      {kReloadComponent, V3_RESTART_RELOAD_COMPONENT},
      {kIoChanged, V3_RESTART_IO_CHANGED},
      {kParamValuesChanged, V3_RESTART_PARAM_VALUES_CHANGED},
      {kLatencyChanged, V3_RESTART_LATENCY_CHANGED},
      {kParamTitlesChanged, V3_RESTART_PARAM_TITLES_CHANGED},
      {Event::kNoteOnEvent, V3_EVENT_NOTE_ON},
      {Event::kNoteOffEvent, V3_EVENT_NOTE_OFF},
      {Event::kDataEvent, V3_EVENT_DATA},
      {ProcessContext::kPlaying, V3_PROCESS_CTX_PLAYING},
      {ProcessContext::kCycleActive, V3_PROCESS_CTX_CYCLE_ACTIVE},
      {ProcessContext::kRecording, V3_PROCESS_CTX_RECORDING},
      {ProcessContext::kSystemTimeValid, V3_PROCESS_CTX_SYSTEM_TIME_VALID},
      {ProcessContext::kProjectTimeMusicValid, V3_PROCESS_CTX_PROJECT_TIME_VALID},
      {ProcessContext::kTempoValid, V3_PROCESS_CTX_TEMPO_VALID},
      {ProcessContext::kBarPositionValid, V3_PROCESS_CTX_BAR_POSITION_VALID},
      {ProcessContext::kCycleValid, V3_PROCESS_CTX_CYCLE_VALID},
      {ProcessContext::kTimeSigValid, V3_PROCESS_CTX_TIME_SIG_VALID},
      {ProcessContext::kSmpteValid, V3_PROCESS_CTX_SMPTE_VALID},
      {ProcessContext::kClockValid, V3_PROCESS_CTX_NEXT_CLOCK_VALID},
      {ProcessContext::kContTimeValid, V3_PROCESS_CTX_CONT_TIME_VALID},
      {ProcessContext::kChordValid, V3_PROCESS_CTX_CHORD_VALID},
      {IProcessContextRequirements::kNeedSystemTime, V3_PROCESS_CTX_NEED_SYSTEM_TIME},
      {IProcessContextRequirements::kNeedContinousTimeSamples, V3_PROCESS_CTX_NEED_CONTINUOUS_TIME},
      {IProcessContextRequirements::kNeedProjectTimeMusic, V3_PROCESS_CTX_NEED_PROJECT_TIME},
      {IProcessContextRequirements::kNeedBarPositionMusic, V3_PROCESS_CTX_NEED_BAR_POSITION},
      {IProcessContextRequirements::kNeedCycleMusic, V3_PROCESS_CTX_NEED_CYCLE},
      {IProcessContextRequirements::kNeedSamplesToNextClock, V3_PROCESS_CTX_NEED_NEXT_CLOCK},
      {IProcessContextRequirements::kNeedTempo, V3_PROCESS_CTX_NEED_TEMPO},
      {IProcessContextRequirements::kNeedTimeSignature, V3_PROCESS_CTX_NEED_TIME_SIG},
      {IProcessContextRequirements::kNeedChord, V3_PROCESS_CTX_NEED_CHORD},
      {IProcessContextRequirements::kNeedFrameRate, V3_PROCESS_CTX_NEED_FRAME_RATE},
      {IProcessContextRequirements::kNeedTransportState, V3_PROCESS_CTX_NEED_TRANSPORT_STATE},
  };
  // Rows carry no names here, so a failure gives the index, counted from 0: row 9, for instance,
  // is PFactoryInfo::kUnicode.
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
  // The platform types are strings and each side has its own copy, so their text is compared and
  // not their addresses.
  EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, V3_VIEW_PLATFORM_TYPE_X11);
  EXPECT_STREQ(kPlatformTypeNSView, V3_VIEW_PLATFORM_TYPE_NSVIEW);
  // Names and titles are written into a buffer supplied by the other side. Equal size ensures that
  // a full string from one fits the other.
  EXPECT_EQ(sizeof(String128), sizeof(v3_str_128));
}

// ---- A host built only from the C declarations drives the real bundle --------------------

// An IBStream implemented as a C object: a pointer to a table of function pointers laid
// out as the C declarations say, followed by the object's data.
struct CStreamTable {
  // The FUnknown functions must come first and the stream functions directly after them. The
  // plug-in then finds read at byte 24, where an IBStream vtable has it.
  v3_funknown unknown;
  v3_bstream stream;
};

// Stands in for a C++ object with a vtable pointer. The address of a CStream is handed over as the
// stream, and the callee takes its first word as the address of the method table, so table must
// stay the first member and the struct must not gain virtual functions of its own.
struct CStream {
  const CStreamTable* table;
  std::vector<uint8_t> bytes;
  // The read position. Reading advances it, writing does not touch it.
  size_t pos = 0;
  // Starts at 1 for the test, which holds the object on its stack. The count is bookkeeping and
  // frees nothing at 0, which lets the test check afterwards that the plug-in gave back what it
  // took.
  int refs = 1;

  // The table functions receive the object as an untyped first argument, the C form of this. It is
  // the same address that was handed to the plug-in, so a plain cast recovers the object.
  static CStream* Self(void* p) { return static_cast<CStream*>(p); }
  // Answers for the two interfaces the table really contains. A successful query adds a reference
  // that the caller has to release; an unknown id yields a null pointer and leaves the count
  // alone.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid)) {
      ++Self(self)->refs;
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static uint32_t V3_API Ref(void* self) { return static_cast<uint32_t>(++Self(self)->refs); }
  static uint32_t V3_API Unref(void* self) { return static_cast<uint32_t>(--Self(self)->refs); }
  static v3_result V3_API Read(void* self, void* buf, int32_t n, int32_t* got) {
    CStream* s = Self(self);
    // Near the end a read is cut to what is left: with 10 bytes remaining and 16 requested, 10 are
    // copied and reported. The result is still V3_OK, so a caller learns of the end from the
    // count.
    const size_t take = std::min(static_cast<size_t>(n), s->bytes.size() - s->pos);
    std::memcpy(buf, s->bytes.data() + s->pos, take);
    s->pos += take;
    if (got) *got = static_cast<int32_t>(take);
    return V3_OK;
  }
  static v3_result V3_API Write(void* self, void* buf, int32_t n, int32_t* wrote) {
    CStream* s = Self(self);
    const auto* p = static_cast<const uint8_t*>(buf);
    // Appends at the end whatever pos is, so after saving a state bytes holds exactly what was
    // written, in order.
    s->bytes.insert(s->bytes.end(), p, p + n);
    if (wrote) *wrote = n;
    return V3_OK;
  }
  static v3_result V3_API Seek(void* self, int64_t pos, int32_t, int64_t* result) {
    Self(self)->pos = static_cast<size_t>(pos);
    if (result) *result = pos;
    return V3_OK;
  }
  static v3_result V3_API Tell(void* self, int64_t* pos) {
    *pos = static_cast<int64_t>(Self(self)->pos);
    return V3_OK;
  }
};

// C++ code may look at the two words in front of a table (the sanitizers read the
// offset-to-top and the type there); a C table has nothing there, so this one carries
// what a C++ IBStream's table would: offset 0 and the interface's type.
struct PrefixedCStreamTable {
  // These two words must lie directly in front of table with no padding between. On the Itanium
  // C++ ABI an object's vtable pointer points past them, at the first function.
  intptr_t offsetToTop;
  const std::type_info* type;
  CStreamTable table;
};
// The rows follow the declaration order of the C structs, because the braces assign by position.
// Two functions of the same type, such as Ref and Unref, could be exchanged here without a
// compiler error.
const PrefixedCStreamTable kPrefixed = {
    0,
    &typeid(IBStream),
    {{CStream::Query, CStream::Ref, CStream::Unref},
     {CStream::Read, CStream::Write, CStream::Seek, CStream::Tell}}};
// A reference, not a copy: streams must point at the table inside kPrefixed, since a copy
// elsewhere would no longer have the two words in front of it.
const CStreamTable& kCStreamTable = kPrefixed.table;

// Keeps the low byte of each unit, which is right for the ASCII names compared below but not for
// other text. Stops at the terminator or after 128 units, so a name that fills its whole field is
// not read past the end.
std::string Utf16(const int16_t* s) {
  std::string out;
  for (int i = 0; i < 128 && s[i]; ++i) out += static_cast<char>(s[i]);
  return out;
}

// Takes the plug-in through a full life as a host would: load, factory, instance, state, one audio
// block, editor, teardown. The calls go through the C tables, so a slot or layout that disagrees
// shows in real behaviour and not just in the tables above. ASSERT is used where later steps need
// the result, EXPECT where the test can go on.
TEST(Abi, HostWrittenAgainstCDeclarationsDrivesTheBundle) {
  const std::string so = std::string(FW_PROBE_BUNDLE_DIR) + "/Contents/x86_64-linux/FwProbe.so";
  // RTLD_NOW resolves the library's symbols at load, so an undefined one fails here with a message
  // instead of in the middle of a later call. RTLD_LOCAL keeps its symbols from being offered to
  // libraries loaded afterwards.
  void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
  auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"));
  auto getFactory = reinterpret_cast<void* (*)()>(dlsym(lib, "GetPluginFactory"));
  ASSERT_TRUE(moduleEntry && moduleExit && getFactory);
  // The module must be initialised before its factory is requested. On Linux the entry function
  // takes the handle that dlopen returned.
  ASSERT_TRUE(moduleEntry(lib));

  // A C view of a C++ object: the object starts with a pointer to its table, hence the double
  // pointer. Calls go through (*factory)-> and pass factory itself again as the first argument.
  auto** factory = static_cast<v3_plugin_factory_cpp**>(getFactory());
  ASSERT_NE(factory, nullptr);
  v3_factory_info fi{};
  ASSERT_EQ((*factory)->v1.get_factory_info(factory, &fi), V3_OK);
  EXPECT_STREQ(fi.vendor, "Probe Works");
  EXPECT_STREQ(fi.url, "https://probe.invalid");
  EXPECT_STREQ(fi.email, "probe@probe.invalid");
  // The same value the constants test expects for PFactoryInfo::kUnicode. It tells the host that
  // class information is also available as UTF-16.
  EXPECT_EQ(fi.flags, 0x10);
  ASSERT_EQ((*factory)->v1.num_classes(factory), 1);

  // Read through the second factory version, which also works as proof that its slot follows those
  // of the first. The class id found here is the one used below to create the instance.
  v3_class_info_2 ci{};
  ASSERT_EQ((*factory)->v2.get_class_info_2(factory, 0, &ci), V3_OK);
  const uint8_t cid[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                           'P',  'r',  'b',  'W',  'P',  'r',  'b',  '1'};
  EXPECT_EQ(0, std::memcmp(ci.class_id, cid, 16));
  EXPECT_STREQ(ci.name, "FwProbe");
  EXPECT_STREQ(ci.version, "2.3.7");
  // The same class once more as UTF-16. Name and version must agree with the narrow record, as
  // hosts may use either.
  v3_class_info_3 cw{};
  ASSERT_EQ((*factory)->v3.get_class_info_utf16(factory, 0, &cw), V3_OK);
  EXPECT_EQ(Utf16(cw.name), "FwProbe");
  EXPECT_EQ(Utf16(cw.version), "2.3.7");
  EXPECT_EQ(Utf16(cw.sdk_version), "VST 3.8.1");

  void* obj = nullptr;
  // Asks for the object directly as a component. The reference returned in obj belongs to the test
  // and is given back at the very end.
  ASSERT_EQ((*factory)->v1.create_instance(factory, ci.class_id, v3_component_iid, &obj), V3_OK);
  auto** comp = static_cast<v3_component_cpp**>(obj);
  // Initialisation comes before the other component calls and is undone by terminate below. The
  // probe has to cope with a null host context.
  ASSERT_EQ((*comp)->base.initialize(comp, nullptr), V3_OK);
  EXPECT_EQ((*comp)->comp.get_bus_count(comp, V3_AUDIO, V3_INPUT), 2);
  v3_bus_info bus{};
  // Index 1 is the second of the two input buses: auxiliary and stereo, as a sidechain would be.
  ASSERT_EQ((*comp)->comp.get_bus_info(comp, V3_AUDIO, V3_INPUT, 1, &bus), V3_OK);
  EXPECT_EQ(bus.bus_type, V3_AUX);
  EXPECT_EQ(bus.channel_count, 2);

  void* p = nullptr;
  // The processor is obtained from the component by query, not created separately. The query adds
  // a reference, which is returned during teardown.
  ASSERT_EQ((*comp)->query_interface(comp, v3_audio_processor_iid, &p), V3_OK);
  auto** proc = static_cast<v3_audio_processor_cpp**>(p);
  EXPECT_EQ((*proc)->proc.can_process_sample_size(proc, V3_SAMPLE_64), V3_OK);
  EXPECT_EQ((*proc)->proc.get_latency_samples(proc), 64u);
  EXPECT_EQ((*proc)->proc.get_tail_samples(proc), 12345u);
  void* q = nullptr;
  ASSERT_EQ((*comp)->query_interface(comp, v3_process_context_requirements_iid, &q), V3_OK);
  auto** req = static_cast<v3_process_context_requirements_cpp**>(q);
  // The comparison is for equality, so a requirement too many fails just as one too few does.
  EXPECT_EQ((*req)->req.get_process_context_requirements(req),
            uint32_t(V3_PROCESS_CTX_NEED_CONTINUOUS_TIME | V3_PROCESS_CTX_NEED_TRANSPORT_STATE));
  (*req)->unref(req);

  void* c = nullptr;
  ASSERT_EQ((*comp)->query_interface(comp, v3_edit_controller_iid, &c), V3_OK);
  auto** ctrl = static_cast<v3_edit_controller_cpp**>(c);
  // The controller reports one parameter more than the probe's own kNumParams.
  EXPECT_EQ((*ctrl)->ctrl.get_parameter_count(ctrl), probe::kNumParams + 1);
  v3_param_info pi{};
  // This call takes an index, not an id. The probe's kMode serves as the index of its own entry.
  ASSERT_EQ((*ctrl)->ctrl.get_parameter_info(ctrl, probe::kMode, &pi), V3_OK);
  EXPECT_EQ(Utf16(pi.title), "Mode");
  // A step count is one less than the number of values, so 2 means a list of three choices.
  EXPECT_EQ(pi.step_count, 2);
  EXPECT_EQ(pi.flags, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST);

  // State out through a C stream, a changed gain back in through another.
  CStream out{&kCStreamTable, {}, 0, 1};
  ASSERT_EQ((*comp)->comp.get_state(comp, reinterpret_cast<v3_bstream**>(&out)), V3_OK);
  // The saved state is a 4-byte tag, one 8-byte double per probe parameter, the diagnostic record
  // and 4 more bytes. Checking the size first makes the fixed offsets used below valid.
  ASSERT_EQ(out.bytes.size(), 4 + 8 * probe::kNumParams + sizeof(probe::Diag) + 4);
  EXPECT_EQ(0, std::memcmp(out.bytes.data(), "PRB1", 4));
  // Starts from a copy of the saved bytes with the read position at 0, so the state stays complete
  // and differs in one value.
  CStream in{&kCStreamTable, out.bytes, 0, 1};
  const double gain = 2.5;
  // Offset 4 is just behind the tag and holds the first double, the gain. memcpy is used because
  // that address need not be aligned for a double.
  std::memcpy(in.bytes.data() + 4, &gain, 8);
  ASSERT_EQ((*comp)->comp.set_state(comp, reinterpret_cast<v3_bstream**>(&in)), V3_OK);
  // The state stores the plain value while the controller answers in the normalised range: 2.5 /
  // 4.0 = 0.625. It also shows that a state loaded through the component reaches the controller.
  EXPECT_DOUBLE_EQ((*ctrl)->ctrl.get_parameter_normalised(ctrl, probe::kGain), gain / 4.0);
  // Back at 1 on both streams: whatever references the plug-in took during the calls have been
  // released, which matters because the streams live on this stack.
  EXPECT_EQ(out.refs, 1);
  EXPECT_EQ(in.refs, 1);

  // One block through the C records: the output is the input times the restored gain.
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 64, 48000.0};
  // The order is part of the protocol: the setup is given while the component is inactive, then
  // the component is activated, then processing starts. The maximum block of 64 matches the block
  // sent below.
  ASSERT_EQ((*proc)->proc.setup_processing(proc, &setup), V3_OK);
  ASSERT_EQ((*comp)->comp.set_active(comp, 1), V3_OK);
  ASSERT_EQ((*proc)->proc.set_processing(proc, 1), V3_OK);
  // The channels carry ramps of different slope and opposite sign, so swapped or mixed channels
  // cannot pass. At sample 10 the inputs are 0.1 and -0.2 and the outputs must be 0.25 and -0.5.
  float l[64], r[64], ol[64], orr[64];
  for (int i = 0; i < 64; ++i) {
    l[i] = 0.01f * i;
    r[i] = -0.02f * i;
  }
  float* ins[2] = {l, r};
  float* outs[2] = {ol, orr};
  v3_audio_bus_buffers inBus{};
  inBus.num_channels = 2;
  inBus.channel_buffers_32 = ins;
  v3_audio_bus_buffers outBus{};
  outBus.num_channels = 2;
  outBus.channel_buffers_32 = outs;
  // Zeroing leaves the parameter changes, events and process context null, so the probe has to
  // process without them.
  v3_process_data data{};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = 64;
  // One input bus is passed although the component has two, so the block runs without buffers for
  // the auxiliary input.
  data.num_input_buses = 1;
  data.num_output_buses = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  ASSERT_EQ((*proc)->proc.process(proc, &data), V3_OK);
  for (int i = 0; i < 64; ++i) {
    // Output is compared with the input at the same index, so this block must come out undelayed
    // even though the probe reports a latency of 64 samples.
    EXPECT_FLOAT_EQ(ol[i], l[i] * 2.5f);
    EXPECT_FLOAT_EQ(orr[i], r[i] * 2.5f);
  }
  (*proc)->proc.set_processing(proc, 0);
  (*comp)->comp.set_active(comp, 0);

  // The view comes back as an object of its own with one reference owned by the caller. It is
  // never attached to a window, so this part needs no display connection from the test.
  auto** view = reinterpret_cast<v3_plugin_view_cpp**>((*ctrl)->ctrl.create_view(ctrl, "editor"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ((*view)->view.is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_TRUE);
  v3_view_rect rect{};
  ASSERT_EQ((*view)->view.get_size(view, &rect), V3_OK);
  // The record holds edges rather than a size, so width and height are differences: 400 by 200.
  EXPECT_EQ(rect.right - rect.left, 400);
  EXPECT_EQ(rect.bottom - rect.top, 200);
  // unref returns the count that remains. Zero shows that the test held the last reference to the
  // view, and it is released while its controller still exists.
  EXPECT_EQ((*view)->unref(view), 0u);

  (*ctrl)->unref(ctrl);
  (*proc)->unref(proc);
  (*comp)->base.terminate(comp);
  // The controller and processor references are returned first and terminate runs while the
  // component is still held. Its last unref must then give 0; a higher number would mean a
  // reference leaked somewhere in the calls above.
  EXPECT_EQ((*comp)->unref(comp), 0u);
  EXPECT_EQ((*factory)->unref(factory), 0u);
  // The module is shut down after the last object is gone, and the library is unloaded after that,
  // because the method tables and code of those objects live inside it.
  EXPECT_TRUE(moduleExit());
  dlclose(lib);
}

}  // namespace
