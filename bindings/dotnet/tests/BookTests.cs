using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using NUnit.Framework;

namespace Phonebk.Tests
{
    [TestFixture]
    public class BookTests
    {
        string folder;

        [SetUp]
        public void MakeFolder()
        {
            folder = Path.Combine(Path.GetTempPath(), "phonebk-net-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
        }

        [TearDown]
        public void RemoveFolder()
        {
            Directory.Delete(folder, true);
        }

        string PathOf(string name) { return Path.Combine(folder, name); }

        static int[] Fill(Book book)
        {
            Individual ada = book.NewIndividual("Ada Lovelace", "+44 20 7946 0001");
            ada["COMPANY"] = "Engines";
            ada["EMAIL"] = "ada@engines.example";
            int a = book.Add(ada);
            int c = book.Add(book.NewIndividual("Charles Babbage", "+44 20 7946 0002"));
            int g = book.Add(book.NewIndividual("Grace Hopper", "+1 202 555 0143"));
            int board = book.Add(book.NewGroup("Board", a, c));
            return new[] { a, c, g, board };
        }

        static string[] Names(IEnumerable<Entry> entries)
        {
            return entries.Select(e => e.Name).ToArray();
        }

        [TestCase(Family.Narrow)]
        [TestCase(Family.Wide)]
        public void EntriesReadBackAsAdded(Family family)
        {
            using (Book book = Book.Create(PathOf("b.pb"), family))
            {
                CollectionAssert.AreEqual(new[] { 0, 1, 2, 3 }, Fill(book));
                Assert.AreEqual(4, book.Count);
                var ada = (Individual)book[0];
                Assert.AreEqual("Ada Lovelace", ada.Name);
                Assert.AreEqual("+44 20 7946 0001", ada.Number);
                Assert.AreEqual("Engines", ada["COMPANY"]);
                Assert.AreEqual("ada@engines.example", ada["EMAIL"]);
                CollectionAssert.AreEqual(new[] { 3 }, ada.Groups);
                var board = (Group)book[3];
                CollectionAssert.AreEqual(new[] { 0, 1 }, board.Members);
                Assert.AreEqual(3, book.Find("BOARD").Slot);
                Assert.AreEqual(0, book.Find("ada lovelace", "+44 20 7946 0001").Slot);
                Assert.IsNull(book.Find("Ada Lovelace", "+44 20 7946 0009"));
            }
        }

        [TestCase(Family.Narrow, "*", "Ada Lovelace|Charles Babbage|Grace Hopper|Board")]
        [TestCase(Family.Wide, "*B*", "Charles Babbage|Board")]
        [TestCase(Family.Narrow, "?race hopper", "Grace Hopper")]
        [TestCase(Family.Wide, "nobody*", "")]
        public void SearchByName(Family family, string pattern, string expected)
        {
            using (Book book = Book.Create(PathOf("b.pb"), family))
            {
                Fill(book);
                Assert.AreEqual(expected, string.Join("|", Names(book.Search(pattern))));
            }
        }

        [TestCase(Family.Narrow, "b*", "Charles Babbage|Board")]
        [TestCase(Family.Wide, "hopper g*", "Grace Hopper")]
        [TestCase(Family.Wide, "", "Ada Lovelace|Charles Babbage|Grace Hopper|Board")]
        public void SearchByWords(Family family, string patterns, string expected)
        {
            using (Book book = Book.Create(PathOf("b.pb"), family))
            {
                Fill(book);
                string[] words = patterns.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
                Assert.AreEqual(expected, string.Join("|", Names(book.SearchWords(words))));
                Assert.AreEqual(expected, string.Join("|", Names(book.SearchWords(words))));
            }
        }

        [TestCase(Family.Narrow)]
        [TestCase(Family.Wide)]
        public void ModifyJoinLeaveRemove(Family family)
        {
            using (Book book = Book.Create(PathOf("b.pb"), family, window: true))
            {
                Fill(book);
                var grace = (Individual)book[2];
                grace.Name = "Grace Brewster Hopper";
                grace.Mark = 1;
                grace["VOICE"] = "+1 202 555 0199";
                book.Modify(grace);
                var again = (Individual)book[2];
                Assert.AreEqual("Grace Brewster Hopper", again.Name);
                Assert.AreEqual(1, again.Mark);
                Assert.AreEqual("+1 202 555 0199", again["VOICE"]);
                book.Join(3, 2);
                CollectionAssert.AreEqual(new[] { 0, 1, 2 }, book[3].Links);
                book.Leave(3, 0);
                CollectionAssert.AreEquivalent(new[] { 1, 2 }, book[3].Links);
                book.Remove(book[1]);
                CollectionAssert.AreEqual(new[] { 2 }, book[3].Links);
                Assert.AreEqual("Ada Lovelace|Grace Brewster Hopper|Board", string.Join("|", Names(book)));
            }
        }

        [Test]
        public void TextRoundTrips()
        {
            string wideName = "Łukasz 東京 \U0001F4E0";
            using (Book wide = Book.Create(PathOf("w.pb")))
            {
                int slot = wide.Add(wide.NewIndividual(wideName, "+48 22"));
                Assert.AreEqual(wideName, wide[slot].Name);
                Assert.AreEqual(slot, wide.Find(wideName.ToUpperInvariant(), "+48 22").Slot);
                var tooLong = wide.NewIndividual(string.Concat(Enumerable.Repeat("\U0001F4E0", 17)), "1");
                var refused = Assert.Throws<PhonebkException>(() => wide.Add(tooLong));
                Assert.AreEqual(Status.Invalid, refused.Status);
                StringAssert.Contains("name longer than 32 units", refused.Message);
            }
            string path = PathOf("n.pb");
            using (Book narrow = Book.Create(path, Family.Narrow))
            {
                int slot = narrow.Add(narrow.NewIndividual("Émilie du Châtelet", "+33 1"));
                Assert.AreEqual("Émilie du Châtelet", narrow[slot].Name);
                var refused = Assert.Throws<PhonebkException>(() => narrow.Add(narrow.NewIndividual("東京", "1")));
                Assert.AreEqual(Status.Invalid, refused.Status);
                StringAssert.Contains("cannot be written in", refused.Message);
            }
            byte[] file = File.ReadAllBytes(path);
            byte[] name = Encoding.GetEncoding(1252).GetBytes("Émilie");
            Assert.IsTrue(Enumerable.Range(0, file.Length - name.Length)
                                    .Any(i => file.Skip(i).Take(name.Length).SequenceEqual(name)),
                          "the narrow file holds the name in cp1252");
        }

        [Test]
        public void LargeBook()
        {
            using (Book book = Book.Create(PathOf("big.qdb2"), large: true))
            {
                Assert.AreEqual(2500, book.Capacity);
                Assert.AreEqual(0, book.Add(book.NewIndividual("Last", "9")));
            }
            Assert.Throws<ArgumentException>(() => Book.Create(PathOf("small.pb"), large: true));
        }

        static void Refused(Status status, TestDelegate call)
        {
            var caught = Assert.Throws<PhonebkException>(call);
            Assert.AreEqual(status, caught.Status, caught.Message);
            Assert.AreEqual(PhonebkException.NameOf(status), caught.StatusName);
            StringAssert.Contains("(" + (uint)status + ")", caught.Message);
        }

        [TestCase(Family.Narrow)]
        [TestCase(Family.Wide)]
        public void CallsRefused(Family family)
        {
            string path = PathOf("b.pb");
            using (Book book = Book.Create(path, family))
            {
                int ada = book.Add(book.NewIndividual("Ada", "1"));
                int group = book.Add(new Group("G", ada));
                Refused(Status.Exists, () => Book.Create(path, family));
                Refused(Status.NoFile, () => Book.Open(PathOf("none.pb"), family: family));
                Refused(Status.NoEntry, () => { var e = book[5]; });
                Refused(Status.Duplicate, () => book.Add(book.NewIndividual("ADA", "1")));
                Refused(Status.Invalid, () => book.Add(book.NewIndividual("   ", "1")));
                Refused(Status.SecondType, () => book.Join(ada, ada));
                Refused(Status.AlreadyMember, () => book.Join(group, ada));
                Refused(Status.GroupLacksMember, () => book.Leave(group, book.Add(book.NewIndividual("Bob", "2"))));
                Refused(Status.Argument, () => { var e = book[1000]; });
                Refused(Status.Argument, () => book.Remove(-1));
                CollectionAssert.AreEqual(new[] { group }, book[ada].Links);
            }
            Family other = family == Family.Wide ? Family.Narrow : Family.Wide;
            Refused(Status.Open, () => Book.Open(path, family: other));
            using (Book readOnly = Book.Open(path))
            {
                Assert.AreEqual(family, readOnly.Family);
                Refused(Status.Write, () => readOnly.Add(readOnly.NewIndividual("Carl", "3")));
            }
        }

        [TestCase(Family.Narrow)]
        [TestCase(Family.Wide)]
        public void FullBook(Family family)
        {
            using (Book book = Book.Create(PathOf("full.pb"), family))
            {
                for (int k = 0; k < book.Capacity; k++) book.Add(book.NewIndividual("Entry " + k, k.ToString()));
                Refused(Status.Full, () => book.Add(book.NewIndividual("One more", "x")));
                Assert.AreEqual(book.Capacity, book.Count);
            }
        }

        [TestCase(Family.Narrow, 160)]
        [TestCase(Family.Wide, 310)]
        public void DamagedRecord(Family family, int headerBytes)
        {
            string path = PathOf("damaged.pb");
            using (Book book = Book.Create(path, family))
            {
                foreach (string name in new[] { "A1", "A2", "A3" }) book.Add(book.NewIndividual(name, "1"));
            }
            byte[] file = File.ReadAllBytes(path);
            int record = BitConverter.ToInt32(file, headerBytes + 4);  // slot 1's record
            file[record + 4] = 3;  // its length, below the head's
            file[record + 5] = 0;
            File.WriteAllBytes(path, file);
            using (Book book = Book.Open(path))
            {
                var caught = Assert.Throws<PhonebkException>(() => book.Search("a*").ToList());
                Assert.AreEqual(Status.Read, caught.Status);
                StringAssert.Contains("slot 1", caught.Message);
                Assert.AreEqual("A1|A3", string.Join("|", Names(book.Search("a*", skipDamaged: true))));
                Assert.AreEqual("A1|A3", string.Join("|", Names(book.SearchWords(new[] { "a?" }, true))));
            }
        }

        [Test]
        public void DisposingClosesTheFile()
        {
            int before = Directory.GetFiles("/proc/self/fd").Length;
            for (int k = 0; k < 20; k++)
            {
                using (Book book = Book.Create(PathOf(k + ".pb"), k % 2 == 0 ? Family.Wide : Family.Narrow))
                    book.Add(book.NewIndividual("X", "1"));
                using (Book book = Book.Open(PathOf(k + ".pb"))) Assert.AreEqual(1, book.Count);
            }
            Assert.AreEqual(before, Directory.GetFiles("/proc/self/fd").Length);
            Book closed = Book.Create(PathOf("closed.pb"));
            closed.Dispose();
            Assert.Throws<ObjectDisposedException>(() => { var e = closed[0]; });
            closed.Dispose();
        }
    }
}
