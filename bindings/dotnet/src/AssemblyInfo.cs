using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("Phonebk")]
[assembly: AssemblyDescription("Fax phonebook files from .NET: a binding of the phonebk library")]
[assembly: AssemblyVersion("1.0.0.0")]
[assembly: AssemblyInformationalVersion("1.0.0")]
[assembly: InternalsVisibleTo("Phonebk.Tests")]
