/*
 * Runs a libFLAC stream decoder over the metadata of an Ogg FLAC file and copies its PICTURE
 * blocks into a vector. The vector's address is handed over at init as client data, and the
 * decoder passes it back to TakePicture, which appends to it. Failures raise nothing: the caller
 * gets the pictures gathered so far, perhaps none.
 */
#include "FlacPictures.h"

#include <FLAC/stream_decoder.h>

#include <memory>

namespace {

FLAC__StreamDecoderWriteStatus NoAudio(const FLAC__StreamDecoder *, const FLAC__Frame *,
                                       const FLAC__int32 *const[], void *) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the header blocks are all that is wanted
}

void TakePicture(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *Block, void *Data) {
    // libFLAC delivers STREAMINFO by default, and asking for PICTURE adds to that, so other block
    // types can arrive here.
    if (Block->type != FLAC__METADATA_TYPE_PICTURE) return;
    const FLAC__StreamMetadata_Picture &P = Block->data.picture;
    // The block belongs to the decoder and lasts only for this call, hence the deep copy.
    TTagPicture Picture;
    Picture.Mime = P.mime_type ? P.mime_type : "";
    Picture.Description = P.description ? reinterpret_cast<const char *>(P.description) : "";
    Picture.Type = static_cast<int>(P.type);
    Picture.Data.assign(P.data, P.data + P.data_length);
    static_cast<std::vector<TTagPicture> *>(Data)->push_back(std::move(Picture));
}

void IgnoreError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

}  // namespace

std::vector<TTagPicture> OggFlacPictures(const std::string &FileName) {
    std::vector<TTagPicture> Pictures;
    const std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder *)> Decoder(
        FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
    if (!Decoder) return Pictures;
    FLAC__stream_decoder_set_md5_checking(Decoder.get(), false);
    FLAC__stream_decoder_set_metadata_respond(Decoder.get(), FLAC__METADATA_TYPE_PICTURE);
    if (FLAC__stream_decoder_init_ogg_file(Decoder.get(), FileName.c_str(), NoAudio, TakePicture, IgnoreError,
                                           &Pictures) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return Pictures;
    FLAC__stream_decoder_process_until_end_of_metadata(Decoder.get());
    FLAC__stream_decoder_finish(Decoder.get());
    return Pictures;
}
