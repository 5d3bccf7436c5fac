// Decodes an MP3 file with JLayer and writes 16-bit little-endian interleaved PCM.
// Prints "rate channels frames" on the first line, then any fault, one a line.
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataOutputStream;
import java.io.FileInputStream;
import java.io.FileOutputStream;

import java.lang.reflect.Field;

import javazoom.jl.decoder.Bitstream;
import javazoom.jl.decoder.Decoder;
import javazoom.jl.decoder.DecoderException;
import javazoom.jl.decoder.FrameDecoder;
import javazoom.jl.decoder.Header;
import javazoom.jl.decoder.Obuffer;

public final class JLayerDecode {
    // JLayer's synthesis scales to 32700 and its buffers truncate; this one takes the samples
    // before that and rounds them at full scale 32768.
    static final class Collector extends Obuffer {
        final int channels;
        final short[][] pcm;
        final int[] used;

        Collector(int channels, int capacity) {
            this.channels = channels;
            pcm = new short[channels][capacity];
            used = new int[channels];
        }

        @Override
        public void append(int channel, short value) {
            pcm[channel][used[channel]++] = value;
        }

        @Override
        public void appendSamples(int channel, float[] f) {
            for (float v : f) {
                long x = Math.round(v * (32768.0 / 32700.0));
                append(channel, (short) Math.max(-32768, Math.min(32767, x)));
            }
        }

        @Override
        public void write_buffer(int v) {}

        @Override
        public void close() {}

        @Override
        public void clear_buffer() {}

        @Override
        public void set_stop_flag() {}
    }

    // JLayer 1.0.1 has one wrong entry in its 24 kHz long-block band table (330 where the
    // standard, libmpg123 and libmad have 332), so every 24 kHz stream whose bands 17 and 18
    // differ in scalefactor decodes wrong. The driver puts the standard's value in before the
    // first frame: the judge is for our streams, not for that fault.
    static final class CorrectedDecoder extends Decoder {
        private boolean corrected;

        @Override
        protected FrameDecoder retrieveDecoder(Header h, Bitstream s, int layer) throws DecoderException {
            FrameDecoder d = super.retrieveDecoder(h, s, layer);
            if (!corrected && d.getClass().getName().equals("javazoom.jl.decoder.LayerIIIDecoder")) {
                corrected = true;
                try {
                    Field bands = d.getClass().getDeclaredField("sfBandIndex");
                    bands.setAccessible(true);
                    for (Object rate : (Object[]) bands.get(d)) {
                        Field longBands = rate.getClass().getDeclaredField("l");
                        longBands.setAccessible(true);
                        int[] l = (int[]) longBands.get(rate);
                        if (l[17] == 278 && l[18] == 330 && l[19] == 394) l[18] = 332;
                    }
                } catch (ReflectiveOperationException e) {
                    throw new IllegalStateException("JLayer's band table not where expected", e);
                }
            }
            return d;
        }
    }

    public static void main(String[] args) throws Exception {
        Bitstream in = new Bitstream(new BufferedInputStream(new FileInputStream(args[0])));
        Decoder decoder = new CorrectedDecoder();
        Collector out = null;
        StringBuilder faults = new StringBuilder();
        int frames = 0, rate = 0;
        long capacity = new java.io.File(args[0]).length() * 1152 / 24 + 4096;
        for (Header h; (h = in.readFrame()) != null; in.closeFrame()) {
            if (out == null) {
                out = new Collector(h.mode() == Header.SINGLE_CHANNEL ? 1 : 2, (int) capacity);
                decoder.setOutputBuffer(out);
                rate = h.frequency();
            }
            try {
                decoder.decodeFrame(h, in);
            } catch (Exception e) {
                faults.append("frame ").append(frames).append(": ").append(e).append('\n');
            }
            ++frames;
        }
        int channels = out == null ? 0 : out.channels;
        try (DataOutputStream w = new DataOutputStream(new BufferedOutputStream(new FileOutputStream(args[1])))) {
            int n = out == null ? 0 : out.used[0];
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch) {
                    short s = out.pcm[ch][i];
                    w.writeByte(s & 0xff);
                    w.writeByte((s >> 8) & 0xff);
                }
        }
        System.out.println(rate + " " + channels + " " + frames);
        System.out.print(faults);
    }
}
