/*
 * Fetches a bus's input from whichever source was set last. PullInput prepares the element's own
 * buffers, has the source render into them and checks the result; only then does isPrepared let
 * GetBufferList hand the list out. Changing the source clears that flag, so audio from the former
 * source can't be read.
 */
#include "Platform/AudioUnit/SDK/AUInputElement.h"

#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

void AUInputElement::SetConnection(const AudioUnitConnection& newConnection)
{
    connection = newConnection;
    source = connection.sourceAudioUnit ? ESource::Connection : ESource::None;
    isPrepared = false;
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon)
{
    callback = {proc, refCon};
    source = proc ? ESource::Callback : ESource::None;
    isPrepared = false;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                                   AudioUnitElement element, UInt32 frames)
{
    // Cleared first, so that each early return below leaves no readable list behind.
    isPrepared = false;
    if (source == ESource::None)
        return kAudioUnitErr_NoConnection;
    AudioBufferList& buffers = PrepareBuffer(frames);
    const OSStatus status =
        source == ESource::Connection
            ? AudioUnitRender(connection.sourceAudioUnit, &flags, &timeStamp, connection.sourceOutputNumber, frames,
                              &buffers)
            : callback.inputProc(callback.inputProcRefCon, &flags, &timeStamp, element, frames, &buffers);
    if (status != noErr)
        return status;
    // The source may have changed the list's pointers and sizes, hence the check after the call.
    // Null data passes it.
    const OSStatus fits = AUStreamFormat::CheckBufferList(buffers, GetStreamFormat(), frames);
    if (fits != noErr)
        return fits;
    isPrepared = true;
    return noErr;
}

AudioBufferList& AUInputElement::GetBufferList()
{
    if (!isPrepared)
        throw OSStatus(-1);
    return AUIOElement::GetBufferList();
}
