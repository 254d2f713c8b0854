using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;

namespace Phonebk.Tests
{
    // The binding's offsets against what the C compiler of each build gives:
    // PHONEBK_LAYOUTS names a folder of layout_probe outputs, one file per
    // platform (linux-x64.txt natively, win-x64.txt and win-x86.txt from the
    // cross-compiled probe run under Wine).
    [TestFixture]
    public class LayoutTests
    {
        static Dictionary<string, int> Probe(string platform)
        {
            string folder = Environment.GetEnvironmentVariable("PHONEBK_LAYOUTS");
            if (string.IsNullOrEmpty(folder)) Assert.Ignore("PHONEBK_LAYOUTS is not set");
            string file = Path.Combine(folder, platform + ".txt");
            Assert.IsTrue(File.Exists(file), "no probe output " + file);
            var values = new Dictionary<string, int>();
            foreach (string line in File.ReadAllLines(file))
            {
                string[] parts = line.Trim().Split(' ');
                if (parts.Length == 2) values[parts[0]] = int.Parse(parts[1]);
            }
            return values;
        }

        [TestCase("win-x86")]
        [TestCase("win-x64")]
        [TestCase("linux-x64")]
        public void OffsetsAreTheCompilers(string platform)
        {
            Layout layout = Array.Find(Layout.All, l => l.Platform == platform);
            Dictionary<string, int> probe = Probe(platform);
            int compared = 0;
            foreach (var family in new[] { "narrow", "wide" })
            {
                foreach (var pair in layout.Of(family == "wide").Describe(family))
                {
                    Assert.IsTrue(probe.ContainsKey(pair.Key), platform + ": the probe lacks " + pair.Key);
                    Assert.AreEqual(probe[pair.Key], pair.Value, platform + ": " + pair.Key);
                    compared++;
                }
            }
            var shared = new Dictionary<string, int> {
                { "sizeof(PB_HEADER)", Layout.NarrowHeader }, { "sizeof(WPB_HEADER)", Layout.WideHeader },
                { "PBE.name", Layout.NameAt }, { "PBE.number", Layout.NarrowNumberAt },
                { "WPBE.name", Layout.NameAt }, { "WPBE.number", Layout.WideNumberAt },
                { "PBE.recordLength", Layout.RecordLengthAt }, { "PBE.linkCount", Layout.LinkCountAt },
                { "PBE.entryType", Layout.TypeAt }, { "PBE.mark", Layout.MarkAt },
                { "WPB_HEADER.fieldLabels", Layout.LabelsAt }, { "WPB_HEADER.fieldCount", Layout.FieldCountAt },
                { "WPB_HEADER.entryCount", Layout.EntryCountAt },
            };
            foreach (var pair in shared) Assert.AreEqual(probe[pair.Key], pair.Value, platform + ": " + pair.Key);
            Assert.AreEqual(20, compared);
        }

        [Test]
        public void ThisProcessUsesItsOwnLayout()
        {
            Assert.AreEqual(IntPtr.Size == 8 ? "linux-x64" : "?", Layout.Current.Platform);
        }
    }
}
