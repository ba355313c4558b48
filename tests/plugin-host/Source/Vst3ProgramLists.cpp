// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Vst3ProgramLists.h"

#include "CheckReport.h"

// Loads a VST3 bundle through the SDK's own hosting classes and checks that its program lists, its
// units and its program-change parameter agree with each other. A session object opens the module,
// creates and connects the audio module and edit controller, and undoes all of it when it goes out
// of scope. The check then queries the controller alone, gathers a readable listing and a list of
// faults side by side, and hands both to the report as one result. If the session cannot open,
// that problem is reported as the failure and nothing is queried.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion",
                                     "-Wformat",
                                     "-Wformat=",
                                     "-Wdeprecated-declarations",
                                     "-Wextra-semi",
                                     "-Wnon-virtual-dtor",
                                     "-Wshadow",
                                     "-Wsign-conversion",
                                     "-Wunnecessary-virtual-specifier",
                                     "-Wunused-parameter",
                                     "-Wzero-as-null-pointer-constant")

#undef DEVELOPMENT
#define DEVELOPMENT 0

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <public.sdk/source/vst/hosting/module.h>
#include <public.sdk/source/vst/utility/stringconvert.h>

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace plughost
{

namespace
{
using namespace Steinberg;

juce::String fromString128 (const Vst::String128 text)
{
    // Goes through UTF-8, since the SDK's converter returns a std::string; 128 is the capacity of
    // the fixed UTF-16 array, not the text's length.
    return juce::String::fromUTF8 (Vst::StringConvert::convert (text, 128).c_str());
}

/** The plug-in's audio module and its edit controller, created from the
    module's factory, initialised and connected to each other as a host
    does, and taken apart again in the reverse order. */
class Vst3Session
{
public:
    // Also cleans up after an open() that stopped halfway: each step is guarded by a pointer or
    // flag that is set only once the matching setup step was reached.
    ~Vst3Session()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        // The connection points are further references to the component and controller, so they go
        // before those two are terminated and released.
        componentPoint = nullptr;
        controllerPoint = nullptr;

        if (controllerInitialised)
            controller->terminate();

        if (componentInitialised)
            component->terminate();

        // The module goes last because the code behind the objects lives in its library; releasing
        // an object after unloading would call into unmapped code.
        controller = nullptr;
        component = nullptr;
        module = nullptr;
    }

    // Returns false with the reason in problem at the first step that fails. Whatever was created
    // by then stays in the members for the destructor to take down.
    bool open (const juce::File& bundle, juce::String& problem)
    {
        std::string error;
        module = VST3::Hosting::Module::create (bundle.getFullPathName().toStdString(), error);

        if (module == nullptr)
        {
            problem = "the VST3 SDK's module loader refused " + bundle.getFullPathName() + ": " + juce::String (error).trim();
            return false;
        }

        const auto& factory = module->getFactory();
        factory.setHostContext (host);

        // Takes the first class in the audio effect category, so in a bundle with several effects
        // only the first is examined.
        for (const auto& info : factory.classInfos())
        {
            if (info.category() == kVstAudioEffectClass)
            {
                component = factory.createInstance<Vst::IComponent> (info.ID());
                break;
            }
        }

        if (component == nullptr)
        {
            problem = "the factory made no audio module (\"" kVstAudioEffectClass "\")";
            return false;
        }

        componentInitialised = component->initialize (host) == kResultOk;
        TUID controllerID {};

        // The component names its controller's class. If it names none, controller stays null and
        // the next test reports it.
        if (component->getControllerClassId (controllerID) == kResultTrue)
            controller = factory.createInstance<Vst::IEditController> (VST3::UID::fromTUID (controllerID));

        if (controller == nullptr)
        {
            problem = "the factory made no edit controller for the audio module";
            return false;
        }

        controllerInitialised = controller->initialize (host) == kResultOk;

        // Tested only after both calls, so that each flag records whether its object needs
        // terminate(), even when the other one failed.
        if (! componentInitialised || ! controllerInitialised)
        {
            problem = juce::String ("initialize failed on the ") + (componentInitialised ? "edit controller" : "audio module");
            return false;
        }

        // Queries for an optional interface: the result is null if the object lacks it, and the
        // two are connected only when both sides have it.
        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        return true;
    }

    // Valid only after open() has returned true, since it dereferences the pointer unchecked, and
    // only while the session lives.
    Vst::IEditController& getController() const { return *controller; }

private:
    // Declared first, so it is destroyed last and outlives the plug-in objects that received it as
    // their host context.
    IPtr<Vst::HostApplication> host = owned (new Vst::HostApplication());
    VST3::Hosting::Module::Ptr module;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool componentInitialised = false, controllerInitialised = false;
};

struct ProgramChangeParameter
{
    bool found = false;
    // The highest step index, one less than the number of programs: 8 programs give a stepCount of
    // 7.
    int32 stepCount = 0;
};

// The first parameter flagged as program change wins; later ones are not looked at. Parameters
// whose info cannot be read are skipped.
ProgramChangeParameter findProgramChangeParameter (Vst::IEditController& controller)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller.getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            return { true, info.stepCount };
    }

    return {};
}
} // namespace

void checkVst3ProgramLists (const juce::File& bundle, CheckReport& report)
{
    constexpr const char* check = "program lists";
    Vst3Session session;
    juce::String problem;

    if (! session.open (bundle, problem))
    {
        report.fail (check, problem);
        return;
    }

    auto& controller = session.getController();
    FUnknownPtr<Vst::IUnitInfo> units (&controller);
    const auto programChange = findProgramChangeParameter (controller);

    if (units == nullptr)
    {
        // Without unit info there can be no program names, which is acceptable only if the plug-in
        // offers no program-change parameter either.
        report.expect (! programChange.found, check, programChange.found ? "a program-change parameter, but no IUnitInfo to name its programs" : "the edit controller has no IUnitInfo, and no program-change parameter");
        return;
    }

    juce::StringArray shown, faults;
    juce::Array<Vst::ProgramListID> listIDs;

    for (int32 listIndex = 0; listIndex < units->getProgramListCount(); ++listIndex)
    {
        Vst::ProgramListInfo list {};

        if (units->getProgramListInfo (listIndex, list) != kResultOk)
        {
            faults.add ("program list " + juce::String (listIndex) + ": getProgramListInfo fails");
            continue;
        }

        // Only lists whose info could be read are recorded, so a unit pointing at an unreadable
        // list is reported further down too.
        listIDs.add (list.id);
        const auto label = "program list " + juce::String (listIndex) + " \"" + fromString128 (list.name) + "\" (id " + juce::String (list.id) + ")";
        juce::StringArray names;

        for (int32 program = 0; program < list.programCount; ++program)
        {
            // Zeroed for each program, so a call that writes nothing yields an empty name instead
            // of the previous program's.
            Vst::String128 name {};
            const auto result = units->getProgramName (list.id, program, name);
            names.add ("\"" + fromString128 (name) + "\"");

            if (result != kResultOk || fromString128 (name).isEmpty())
                faults.add (label + " -> program " + juce::String (program) + " has no name");
        }

        if (list.programCount <= 0)
            faults.add (label + " lists no programs");

        // A list of 8 programs needs a stepCount of 7. With a stepCount of 4, 4 + 1 is not 8 and
        // the list is at fault.
        if (! programChange.found || programChange.stepCount + 1 != list.programCount)
            faults.add (label + ": no program-change parameter selects its " + juce::String (list.programCount) + " program(s)");

        shown.add (label + ": " + juce::String (list.programCount) + " program(s) " + names.joinIntoString (", "));
    }

    // Runs after the list loop because it needs the complete set of IDs. A unit without programs
    // carries kNoProgramListId and passes.
    for (int32 unitIndex = 0; unitIndex < units->getUnitCount(); ++unitIndex)
    {
        Vst::UnitInfo unit {};

        if (units->getUnitInfo (unitIndex, unit) != kResultOk)
            faults.add ("unit " + juce::String (unitIndex) + ": getUnitInfo fails");
        else if (unit.programListId != Vst::kNoProgramListId && ! listIDs.contains (unit.programListId))
            faults.add ("unit " + juce::String (unitIndex) + " \"" + fromString128 (unit.name) + "\" names program list "
                        + juce::String (unit.programListId) + ", which is not announced");
    }

    // The reverse of the per-list test: that loop adds nothing when there are no lists, so a
    // parameter with unnamed programs is caught here.
    if (programChange.found && listIDs.isEmpty())
        faults.add ("a program-change parameter of " + juce::String (programChange.stepCount + 1) + " programs, but no program list names them");

    const auto listing = ! shown.isEmpty()     ? shown.joinIntoString ("; ")
                         : programChange.found ? juce::String ("none announced")
                                               : juce::String ("none announced, and no program-change parameter");
    // The listing is part of the message on success as well; on failure the faults follow it after
    // a dash.
    report.expect (faults.isEmpty(), check, listing + (faults.isEmpty() ? juce::String() : " -- " + faults.joinIntoString ("; ")));
}

} // namespace plughost
